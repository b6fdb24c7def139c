/*
 * Forwards the whole Subscriber interface to one shared queue and adds no lock or state of its
 * own, so ordering, blocking and exceptions are the queue's. Callbacks receive the queue itself as
 * their Subscriber argument, not this object.
 */
#pragma once

#include <memory>

#include "mox/ps/queue/detail/QueuedSubscriberImpl.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace queue {

// A subscriber served by a shared queue, which subscription handles keep alive
// beyond the subscriber itself.
template <typename T, typename ST>
class QueuedSubscriber : public virtual Subscriber<T> {
public:
    using Queue = detail::QueuedSubscriberImpl<T, ST>;

    // Must not be null, since no method checks it, and must be owned by a shared_ptr: subscribing
    // calls shared_from_this on it.
    explicit QueuedSubscriber(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}

    std::shared_ptr<T> createDataEntity() override { return queue_->createDataEntity(); }
    // Wakes waiting readers; the queue object stays, but later reads and polls throw
    // IllegalStateException.
    void close() override { queue_->close(); }
    std::vector<std::shared_ptr<T>> read(std::size_t count) override { return queue_->read(count); }
    std::shared_ptr<T> readInstance(const T& instance) override { return queue_->readInstance(instance); }
    bool readInstance(const T& instance, T& value) override { return queue_->readInstance(instance, value); }
    std::shared_ptr<LoanedDataEntity<T>> loanedRead() override { return queue_->loanedRead(); }
    std::shared_ptr<LoanedDataEntity<T>> loanedReadInstance(const T& instance) override
    {
        return queue_->loanedReadInstance(instance);
    }
    // Appends to events without clearing it. With max 0 there is no limit, so a positive timeout
    // is waited out unless the subscriber closes.
    std::size_t readDataEvents(const DataEventFilter<T>& filter, std::vector<std::shared_ptr<DataEvent<T>>>& events,
                               std::size_t max, const std::chrono::milliseconds& timeout) override
    {
        return queue_->readDataEvents(filter, events, max, timeout);
    }
    std::unique_ptr<Subscription> subscribe(const DataEventFilter<T>& filter,
                                            typename Subscriber<T>::Listener listener) override
    {
        return queue_->subscribe(filter, std::move(listener));
    }
    // The count spans both passes: with count 5 and 3 queued matches, the waiting pass runs at
    // most 2 more.
    std::size_t poll(std::size_t count, const std::chrono::milliseconds& timeout) override
    {
        return queue_->poll(count, timeout);
    }
    std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter,
                                                 typename Subscriber<T>::Listener listener) override
    {
        return queue_->subscribeAsync(filter, std::move(listener));
    }
    // A notifier leaves events queued: three matching events already there cause one call during
    // subscribing, not three.
    std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter,
                                                 typename Subscriber<T>::Notifier notifier) override
    {
        return queue_->subscribeAsync(filter, std::move(notifier));
    }

protected:
    const std::shared_ptr<Queue>& queue() const { return queue_; }

private:
    // Never reseated, so forwarding needs no lock to read it.
    const std::shared_ptr<Queue> queue_;
};

}  // namespace queue
}  // namespace ps
}  // namespace mox
}  // namespace tarn
