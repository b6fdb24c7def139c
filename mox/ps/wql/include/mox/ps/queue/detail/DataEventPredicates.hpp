#pragma once
// Claimants of new events: waiting readers, waiting polls and asynchronous
// subscriptions. The queue offers each new event to them in id order, under its
// mutex, before it queues the event.

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mox/ps/DataEventFilter.hpp"
#include "mox/ps/queue/detail/CallbackGuard.hpp"
#include "mox/ps/queue/detail/FilterMatch.hpp"
#include "tarn/mox/ps/Subscriber.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace queue {
namespace detail {

// Results of matchAndProcess.
enum PredicateResult : int {
    NOT_TAKEN = 0,
    TAKEN_KEEP_QUEUED = 1,  // stop offering; the event is still queued
    TAKEN = 2,
    TAKEN_FULL = 3,         // the claimant's count is full
    TAKEN_FULL_REMOVE = 4,  // ... and it leaves the predicate map
};

template <typename T, typename ST>
class DataEventPredicate {
public:
    virtual ~DataEventPredicate() = default;
    virtual const DataEventFilter<T>* getFilter() const { return nullptr; }
    virtual int matchAndProcess(const std::shared_ptr<DataEvent<T>>& event) = 0;
    // True when a waiting thread must run what this claimant took.
    virtual bool wakesWaiter() const { return false; }

    // Closed from inside a callback of its queue: skipped, then removed once
    // the running dispatch is over.
    bool cancelled = false;
};

// A synchronous subscription, served by poll.
template <typename T>
struct SyncSubscription {
    DataEventFilter<T> filter;
    typename Subscriber<T>::Listener callback;
    bool cancelled = false;
};

template <typename T>
using SyncSubscriptions = std::map<std::string, std::shared_ptr<SyncSubscription<T>>>;

template <typename T>
std::shared_ptr<SyncSubscription<T>> firstMatching(const SyncSubscriptions<T>& subscriptions, const DataEvent<T>& event)
{
    for (auto& entry : subscriptions) {
        if (!entry.second->cancelled && matches(event, entry.second->filter)) return entry.second;
    }
    return nullptr;
}

inline bool reached(std::size_t count, std::size_t max)
{
    return max != 0 && count >= max;
}

// Takes matching events into a reader's output.
template <typename T, typename ST>
class DataEventPredicateReadEvents : public DataEventPredicate<T, ST> {
public:
    DataEventPredicateReadEvents(const DataEventFilter<T>& filter, std::vector<std::shared_ptr<DataEvent<T>>>& out,
                                 std::size_t max)
        : filter_(filter), out_(out), max_(max)
    {
    }

    int matchAndProcess(const std::shared_ptr<DataEvent<T>>& event) override
    {
        if (full() || !matches(*event, filter_)) return NOT_TAKEN;
        out_.push_back(event);
        ++count_;
        return full() ? TAKEN_FULL : TAKEN;
    }

    bool full() const { return reached(count_, max_); }
    std::size_t count() const { return count_; }

private:
    const DataEventFilter<T> filter_;
    std::vector<std::shared_ptr<DataEvent<T>>>& out_;
    const std::size_t max_;
    std::size_t count_ = 0;
};

// The same for a reader that waits; it leaves the map once full.
template <typename T, typename ST>
class DataEventPredicateReadEventsListener : public DataEventPredicateReadEvents<T, ST> {
public:
    using DataEventPredicateReadEvents<T, ST>::DataEventPredicateReadEvents;

    int matchAndProcess(const std::shared_ptr<DataEvent<T>>& event) override
    {
        const int result = DataEventPredicateReadEvents<T, ST>::matchAndProcess(event);
        return result == TAKEN_FULL ? TAKEN_FULL_REMOVE : result;
    }
};

// Runs the first matching synchronous subscription at once (poll's first pass).
template <typename T, typename ST>
class DataEventPredicatePoll : public DataEventPredicate<T, ST> {
public:
    DataEventPredicatePoll(std::size_t max, const SyncSubscriptions<T>& subscriptions, Subscriber<T>& subscriber)
        : max_(max), subscriptions_(subscriptions), subscriber_(subscriber)
    {
    }

    int matchAndProcess(const std::shared_ptr<DataEvent<T>>& event) override
    {
        if (reached(count_, max_)) return NOT_TAKEN;
        const auto subscription = firstMatching(subscriptions_, *event);
        if (!subscription) return NOT_TAKEN;
        runListener([&] { subscription->callback(subscriber_, *event); });
        ++count_;
        return reached(count_, max_) ? TAKEN_FULL : TAKEN;
    }

    std::size_t count() const { return count_; }

private:
    const std::size_t max_;
    const SyncSubscriptions<T>& subscriptions_;
    Subscriber<T>& subscriber_;
    std::size_t count_ = 0;
};

// Hands matching events to a waiting poll, which runs them on its own thread.
template <typename T, typename ST>
class DataEventPredicatePollListener : public DataEventPredicate<T, ST> {
public:
    using Pending = std::pair<typename Subscriber<T>::Listener, std::shared_ptr<DataEvent<T>>>;

    DataEventPredicatePollListener(std::size_t max, const SyncSubscriptions<T>& subscriptions)
        : max_(max), subscriptions_(subscriptions)
    {
    }

    int matchAndProcess(const std::shared_ptr<DataEvent<T>>& event) override
    {
        if (reached(taken_, max_)) return NOT_TAKEN;
        const auto subscription = firstMatching(subscriptions_, *event);
        if (!subscription) return NOT_TAKEN;
        pending.emplace_back(subscription->callback, event);
        ++taken_;
        return reached(taken_, max_) ? TAKEN_FULL_REMOVE : TAKEN;
    }

    bool wakesWaiter() const override { return true; }

    // Taken, not yet run; guarded by the queue mutex.
    std::deque<Pending> pending;

private:
    const std::size_t max_;
    const SyncSubscriptions<T>& subscriptions_;
    std::size_t taken_ = 0;
};

template <typename T, typename ST>
class DataEventPredicateAsyncSubscriptionListener : public DataEventPredicate<T, ST> {
public:
    DataEventPredicateAsyncSubscriptionListener(const DataEventFilter<T>& filter,
                                                typename Subscriber<T>::Listener listener, Subscriber<T>& subscriber)
        : filter_(filter), listener_(std::move(listener)), subscriber_(subscriber)
    {
    }

    int matchAndProcess(const std::shared_ptr<DataEvent<T>>& event) override
    {
        if (!matches(*event, filter_)) return NOT_TAKEN;
        runListener([&] { listener_(subscriber_, *event); });
        return TAKEN;
    }

private:
    const DataEventFilter<T> filter_;
    const typename Subscriber<T>::Listener listener_;
    Subscriber<T>& subscriber_;
};

template <typename T, typename ST>
class DataEventPredicateAsyncSubscriptionNotifier : public DataEventPredicate<T, ST> {
public:
    DataEventPredicateAsyncSubscriptionNotifier(const DataEventFilter<T>& filter,
                                                typename Subscriber<T>::Notifier notifier, Subscriber<T>& subscriber)
        : filter_(filter), notifier_(std::move(notifier)), subscriber_(subscriber)
    {
    }

    int matchAndProcess(const std::shared_ptr<DataEvent<T>>& event) override
    {
        if (!matches(*event, filter_)) return NOT_TAKEN;
        runNotifier([&] { notifier_(subscriber_); });
        return TAKEN_KEEP_QUEUED;
    }

private:
    const DataEventFilter<T> filter_;
    const typename Subscriber<T>::Notifier notifier_;
    Subscriber<T>& subscriber_;
};

}  // namespace detail
}  // namespace queue
}  // namespace ps
}  // namespace mox
}  // namespace tarn
