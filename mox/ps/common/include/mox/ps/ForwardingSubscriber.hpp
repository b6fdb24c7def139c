/*
 * Implements the subscriber interface by delegation: each override passes its arguments to the
 * target's method of the same name and hands back the result unchanged. The pointer is the only
 * state here, so state checks, waiting and errors are left to the target. Target need not derive
 * from Subscriber<T>; it has to offer calls that accept these arguments and give convertible
 * results.
 */
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "tarn/mox/ps/Subscriber.hpp"

namespace tarn {
namespace mox {
namespace ps {

// A subscriber that hands every call to a shared target, which lives on while
// others (loans, subscriptions, the middleware's handlers) hold it too.
template <typename T, typename Target>
class ForwardingSubscriber : public virtual Subscriber<T> {
public:
    using Listener = typename Subscriber<T>::Listener;
    using Notifier = typename Subscriber<T>::Notifier;

    // The pointer must not be null: the forwarding calls dereference it without a test.
    explicit ForwardingSubscriber(std::shared_ptr<Target> target) : target_(std::move(target)) {}

    std::shared_ptr<T> createDataEntity() override { return target_->createDataEntity(); }
    // Closes the target itself, hence for its other holders too; target_ stays set, so later calls
    // still reach the same object.
    void close() override { target_->close(); }
    std::vector<std::shared_ptr<T>> read(std::size_t count) override { return target_->read(count); }
    std::shared_ptr<T> readInstance(const T& instance) override { return target_->readInstance(instance); }
    bool readInstance(const T& instance, T& value) override { return target_->readInstance(instance, value); }
    std::shared_ptr<LoanedDataEntity<T>> loanedRead() override { return target_->loanedRead(); }
    std::shared_ptr<LoanedDataEntity<T>> loanedReadInstance(const T& instance) override
    {
        return target_->loanedReadInstance(instance);
    }
    std::size_t readDataEvents(const DataEventFilter<T>& filter, std::vector<std::shared_ptr<DataEvent<T>>>& events,
                               std::size_t eventCountLimit, const std::chrono::milliseconds& timeout) override
    {
        return target_->readDataEvents(filter, events, eventCountLimit, timeout);
    }
    std::unique_ptr<Subscription> subscribe(const DataEventFilter<T>& filter, Listener listener) override
    {
        // The listener came in by value, so it can be moved on without another copy.
        return target_->subscribe(filter, std::move(listener));
    }
    std::size_t poll(std::size_t count, const std::chrono::milliseconds& timeout) override
    {
        return target_->poll(count, timeout);
    }
    std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter, Listener listener) override
    {
        return target_->subscribeAsync(filter, std::move(listener));
    }
    std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter, Notifier notifier) override
    {
        return target_->subscribeAsync(filter, std::move(notifier));
    }

protected:
    const std::shared_ptr<Target>& target() const { return target_; }

private:
    // Const: the target cannot be swapped after construction and lives at least as long as this
    // object.
    const std::shared_ptr<Target> target_;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
