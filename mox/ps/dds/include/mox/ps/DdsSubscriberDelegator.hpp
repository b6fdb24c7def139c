#pragma once
// What the subscriber entry point returns: forwards to a shared DdsSubscriber,
// which lives on while loans and subscriptions hold it.

#include <memory>

#include "mox/ps/DdsSubscriber.hpp"
#include "tarn/mox/ps/Subscriber.hpp"

namespace tarn {
namespace mox {
namespace ps {

template <class T, class ST>
class DdsSubscriberDelegator : public Subscriber<T> {
public:
    using Listener = typename Subscriber<T>::Listener;
    using Notifier = typename Subscriber<T>::Notifier;

    explicit DdsSubscriberDelegator(std::shared_ptr<DdsSubscriber<T, ST>> subscriber)
        : subscriber(std::move(subscriber))
    {
    }

    std::shared_ptr<T> createDataEntity() override { return subscriber->createDataEntity(); }
    void close() override { subscriber->close(); }
    std::vector<std::shared_ptr<T>> read(std::size_t count) override { return subscriber->read(count); }
    std::shared_ptr<T> readInstance(const T& instance) override { return subscriber->readInstance(instance); }
    bool readInstance(const T& instance, T& value) override { return subscriber->readInstance(instance, value); }
    std::shared_ptr<LoanedDataEntity<T>> loanedRead() override { return subscriber->loanedRead(); }
    std::shared_ptr<LoanedDataEntity<T>> loanedReadInstance(const T& instance) override
    {
        return subscriber->loanedReadInstance(instance);
    }
    std::size_t readDataEvents(const DataEventFilter<T>& filter, std::vector<std::shared_ptr<DataEvent<T>>>& events,
                               std::size_t eventCountLimit, const std::chrono::milliseconds& timeout) override
    {
        return subscriber->readDataEvents(filter, events, eventCountLimit, timeout);
    }
    std::unique_ptr<Subscription> subscribe(const DataEventFilter<T>& filter, Listener callback) override
    {
        return subscriber->subscribe(filter, std::move(callback));
    }
    std::size_t poll(std::size_t count, const std::chrono::milliseconds& timeout) override
    {
        return subscriber->poll(count, timeout);
    }
    std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter, Listener callback) override
    {
        return subscriber->subscribeAsync(filter, std::move(callback));
    }
    std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter, Notifier callback) override
    {
        return subscriber->subscribeAsync(filter, std::move(callback));
    }

private:
    std::shared_ptr<DdsSubscriber<T, ST>> subscriber;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
