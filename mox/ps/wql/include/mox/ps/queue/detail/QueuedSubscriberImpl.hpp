#pragma once
// The event queue behind every wql subscriber. The poll thread hands it each
// accepted sample (newData); applications read, take, poll and subscribe.
//
// Callbacks of asynchronous subscriptions, and those of poll's first pass, run
// with the queue mutex held. From inside them:
//  - reads, polls and new subscriptions of the same subscriber throw
//    IllegalStateException (they would deadlock on the queue mutex);
//  - closing a subscription of the same subscriber, or the subscriber itself,
//    is fine: the subscription stops at once and leaves the maps when the
//    running dispatch is over.
// Callbacks of poll's waiting phase run on the polling thread without the
// mutex and may use the subscriber freely.
//
// A reader that waits (readDataEvents, poll) sleeps on the condition; given a
// read spin, it first spins that long without the mutex, yielding its core. The poll
// thread wakes it only when it sleeps, once until it sleeps again, and only
// for what ends its wait or must be run: a burst of samples costs one wake-up.

#include <atomic>
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mox/MoxException.hpp"
#include "mox/ps/FilterIntersection.hpp"
#include "mox/ps/detail/SaturatingDeadline.hpp"
#include "mox/ps/ImmutableDataEvent.hpp"
#include "mox/ps/queue/NoopLoanedDataEntityImpl.hpp"
#include "mox/ps/queue/detail/DataEventPredicates.hpp"
#include "mox/ps/queue/detail/FilterMatch.hpp"
#include "mox/ps/queue/detail/QueuedSubscription.hpp"
#include "tarn/mox/ps/Subscriber.hpp"
#include "tarn/mox/ps/qos/Deadline.hpp"
#include "tarn/mox/ps/qos/Latency.hpp"
#include "tarn/mox/util/NewUUID.hpp"
#include "tarn/mox/util/WqlTime.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace queue {
namespace detail {

template <typename T, typename ST>
class QueuedSubscriberImpl : public Subscriber<T>, public std::enable_shared_from_this<QueuedSubscriberImpl<T, ST>> {
public:
    using EventPtr = std::shared_ptr<DataEvent<T>>;
    using Listener = typename Subscriber<T>::Listener;
    using Notifier = typename Subscriber<T>::Notifier;

    static constexpr std::int64_t QUEUE_CAPACITY = 0x7fffffff;

    // How long a waiting reader spins before it sleeps, unless told otherwise:
    // not at all, since spinning pays only on free cores and costs the threads
    // that carry the samples their time on a busy machine.
    static constexpr std::chrono::microseconds DEFAULT_READ_SPIN{0};
    // A spinning round this long was not spinning: the reader had lost its core.
    static constexpr std::chrono::microseconds SPIN_PREEMPTED{50};

    QueuedSubscriberImpl(std::int64_t latencyMs, std::int64_t deadlineMs,
                         std::chrono::microseconds readSpin = DEFAULT_READ_SPIN)
        : latency_(latencyMs), deadline_(deadlineMs), readSpin_(readSpin)
    {
    }

    // Latency and deadline from the QoS list; a later entry of a kind wins.
    static std::shared_ptr<QueuedSubscriberImpl> fromQos(const std::vector<std::shared_ptr<qos::QoS>>& qosList,
                                                         std::chrono::microseconds readSpin = DEFAULT_READ_SPIN)
    {
        std::int64_t latency = 0;
        std::int64_t deadline = 0;
        for (const auto& entry : qosList) {
            if (auto l = std::dynamic_pointer_cast<qos::Latency>(entry)) latency = l->getDuration().count();
            if (auto d = std::dynamic_pointer_cast<qos::Deadline>(entry)) deadline = d->getDuration().count();
        }
        return std::make_shared<QueuedSubscriberImpl>(latency, deadline, readSpin);
    }

    std::int64_t getLatency() const { return latency_; }
    std::int64_t getDeadline() const { return deadline_; }

    // --- poll thread

    void newData(std::shared_ptr<ST> entity, double sourceTime, std::int64_t nowMs)
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        const std::int64_t sourceMs = util::timestampFromDouble(sourceTime);
        const std::int64_t previous = lastSampleTime_;
        lastSampleTime_ = sourceMs;
        // In 128 bits: a source time from a broken clock must not overflow.
        if (latency_ != 0 && static_cast<__int128>(nowMs) - sourceMs > latency_) return;
        if (deadline_ != 0 && static_cast<__int128>(sourceMs) + deadline_ < nowMs) return;

        // Queued events own their data. Topic types here are keyless, so an
        // event belongs to no instance.
        const bool valid = entity != nullptr;
        EventPtr event = std::make_shared<ImmutableDataEvent<T>>(
            sourceTime, valid, std::shared_ptr<T>(std::move(entity)), InstanceState::ALIVE,
            previous != 0 ? InstanceEvent::UPDATED : InstanceEvent::CREATED);
        bool wakes = false;
        const int taken = offer(event, wakes);
        if (taken == NOT_TAKEN || taken == TAKEN_KEEP_QUEUED) {
            expire(nowMs);
            if (static_cast<std::int64_t>(events_.size()) < QUEUE_CAPACITY) events_.push_back(std::move(event));
            wakes = true;  // waiting readers sweep the queue
        }
        if (wakes) wakeWaiters();
    }

    // --- Subscriber<T>

    std::shared_ptr<T> createDataEntity() override
    {
        checkState();
        return std::make_shared<ST>();
    }

    void close() override
    {
        closed_ = true;
        arrivals_.fetch_add(1, std::memory_order_release);
        if (inOwnCallback()) {
            arrived_.notify_all();
            return;
        }
        std::lock_guard<std::mutex> lock(queueMutex_);
        arrived_.notify_all();
    }

    bool isClosed() const { return closed_; }

    std::vector<std::shared_ptr<T>> read(std::size_t count) override
    {
        checkUsable();
        std::lock_guard<std::mutex> lock(queueMutex_);
        expire(util::currentTimeMillis());
        const std::size_t n = (count != 0 && count < events_.size()) ? count : events_.size();
        std::vector<std::shared_ptr<T>> out;
        out.reserve(n);
        while (out.size() < n && !events_.empty()) {
            EventPtr event = std::move(events_.front());
            events_.pop_front();
            if (event->hasValidData()) out.push_back(event->getData());
        }
        return out;
    }

    std::shared_ptr<T> readInstance(const T& instance) override
    {
        checkUsable();
        std::lock_guard<std::mutex> lock(queueMutex_);
        expire(util::currentTimeMillis());
        // Keyless types have no instances: nothing is ever found.
        if (!instance.hasKey()) return nullptr;
        for (auto it = events_.begin(); it != events_.end(); ++it) {
            if ((*it)->hasValidData() && instance.keyEquals(*(*it)->getData())) {
                auto data = (*it)->getData();
                events_.erase(it);
                return data;
            }
        }
        return nullptr;
    }

    bool readInstance(const T& instance, T& out) override
    {
        auto data = readInstance(instance);
        if (!data) return false;
        auto* target = dynamic_cast<ST*>(&out);
        if (target == nullptr) {
            throw IllegalStateException("data type for instance or value is incorrect. Not a Mox supported type");
        }
        target->copy(*data);
        return true;
    }

    std::shared_ptr<LoanedDataEntity<T>> loanedRead() override
    {
        auto items = read(1);
        if (items.empty()) return nullptr;
        return std::make_shared<NoopLoanedDataEntityImpl<T, ST>>(std::move(items.front()));
    }

    std::shared_ptr<LoanedDataEntity<T>> loanedReadInstance(const T& instance) override
    {
        auto data = readInstance(instance);
        if (!data) return nullptr;
        return std::make_shared<NoopLoanedDataEntityImpl<T, ST>>(std::move(data));
    }

    std::size_t readDataEvents(const DataEventFilter<T>& filter, std::vector<EventPtr>& out, std::size_t max,
                               const std::chrono::milliseconds& timeout) override
    {
        checkUsable();
        if (timeout.count() < 0) throw MoxException("negative timeout given to readDataEvents");
        const auto deadline = ps::detail::saturatingDeadline<Clock>(Clock::now(), timeout);
        std::unique_lock<std::mutex> lock(queueMutex_);
        expire(util::currentTimeMillis());
        auto claim = std::make_shared<DataEventPredicateReadEventsListener<T, ST>>(filter, out, max);
        sweep(*claim);
        if (claim->full() || timeout.count() == 0) return claim->count();

        const std::string id = util::newUUID();
        predicates_[id] = claim;
        while (!claim->full() && !closed_) {
            if (!awaitArrival(lock, deadline)) break;
            // Events that another claimant left queued still belong to this reader.
            expire(util::currentTimeMillis());
            sweep(*claim);
        }
        predicates_.erase(id);
        sweep(*claim);
        return claim->count();
    }

    std::unique_ptr<Subscription> subscribe(const DataEventFilter<T>& filter, Listener listener) override
    {
        checkUsable();
        std::lock_guard<std::mutex> lock(queueMutex_);
        checkFilter(filter);
        const std::string id = util::newUUID();
        subscriptions_[id] = std::make_shared<SyncSubscription<T>>(SyncSubscription<T>{filter, std::move(listener)});
        return std::make_unique<SyncQueuedSubscription<QueuedSubscriberImpl>>(id, this->shared_from_this());
    }

    std::size_t poll(std::size_t max, const std::chrono::milliseconds& timeout) override
    {
        checkUsable();
        if (timeout.count() < 0) throw MoxException("negative timeout given to poll");
        const auto deadline = ps::detail::saturatingDeadline<Clock>(Clock::now(), timeout);
        std::unique_lock<std::mutex> lock(queueMutex_);
        expire(util::currentTimeMillis());
        std::size_t count = 0;
        {
            DataEventPredicatePoll<T, ST> first(max, subscriptions_, *this);
            CallbackScope scope(*this);
            for (auto it = events_.begin(); it != events_.end() && !reached(count, max);) {
                if (first.matchAndProcess(*it) != NOT_TAKEN) {
                    it = events_.erase(it);
                    count = first.count();
                } else {
                    ++it;
                }
            }
        }
        purgeCancelled();
        if (reached(count, max) || timeout.count() == 0) return count;

        auto claim =
            std::make_shared<DataEventPredicatePollListener<T, ST>>(max == 0 ? 0 : max - count, subscriptions_);
        const std::string id = util::newUUID();
        predicates_[id] = claim;
        while (!reached(count, max) && !closed_) {
            if (claim->pending.empty()) {
                sweep(*claim);
                if (claim->pending.empty()) {
                    if (!awaitArrival(lock, deadline)) break;
                    continue;
                }
            }
            if (Clock::now() >= deadline) break;
            auto next = std::move(claim->pending.front());
            claim->pending.pop_front();
            lock.unlock();
            runListener([&] { next.first(*this, *next.second); });
            lock.lock();
            ++count;
        }
        predicates_.erase(id);
        // Taken but not run in time: back to the front, in their order.
        for (auto it = claim->pending.rbegin(); it != claim->pending.rend(); ++it) events_.push_front(it->second);
        claim->pending.clear();
        return count;
    }

    std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter, Listener listener) override
    {
        checkUsable();
        return addAsync(filter, std::make_shared<DataEventPredicateAsyncSubscriptionListener<T, ST>>(
                                    filter, std::move(listener), *this));
    }

    std::unique_ptr<Subscription> subscribeAsync(const DataEventFilter<T>& filter, Notifier notifier) override
    {
        checkUsable();
        return addAsync(filter, std::make_shared<DataEventPredicateAsyncSubscriptionNotifier<T, ST>>(
                                    filter, std::move(notifier), *this));
    }

    // Called by the subscription handles.
    void unsubscribe(const std::string& id, bool synchronous)
    {
        if (inOwnCallback()) {
            // The running dispatch holds the mutex: stop the subscription now,
            // let the dispatch remove it.
            if (synchronous) {
                auto found = subscriptions_.find(id);
                if (found != subscriptions_.end()) found->second->cancelled = true;
            } else {
                auto found = predicates_.find(id);
                if (found != predicates_.end()) found->second->cancelled = true;
            }
            return;
        }
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (synchronous) {
            subscriptions_.erase(id);
        } else {
            predicates_.erase(id);
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    using Predicate = DataEventPredicate<T, ST>;

    // Marks the thread that runs callbacks under the queue mutex.
    class CallbackScope {
    public:
        explicit CallbackScope(QueuedSubscriberImpl& queue) : queue_(queue)
        {
            queue_.callbackThread_ = std::this_thread::get_id();
        }
        ~CallbackScope() { queue_.callbackThread_ = std::thread::id(); }
        CallbackScope(const CallbackScope&) = delete;
        CallbackScope& operator=(const CallbackScope&) = delete;

    private:
        QueuedSubscriberImpl& queue_;
    };

    bool inOwnCallback() const { return callbackThread_.load() == std::this_thread::get_id(); }

    void checkState() const
    {
        if (closed_) throw IllegalStateException("Subscriber already closed");
    }

    void checkUsable() const
    {
        checkState();
        if (inOwnCallback()) {
            throw IllegalStateException("Subscriber used from inside its own callback: it would deadlock");
        }
    }

    void checkFilter(const DataEventFilter<T>& filter) const
    {
        if (subscriptions_.empty() && predicates_.empty()) return;
        if (acceptsEverything(filter)) throw std::runtime_error("filter intersection");
        for (const auto& entry : subscriptions_) {
            if (!entry.second->cancelled && filtersIntersect(filter, entry.second->filter)) {
                throw std::runtime_error("filter intersection");
            }
        }
    }

    // Under the queue mutex.
    void expire(std::int64_t nowMs)
    {
        if (deadline_ == 0) return;
        const double oldest = util::timestampToDouble(nowMs - deadline_);
        while (!events_.empty() && events_.front()->getSourceTimestamp() < oldest) events_.pop_front();
    }

    // Offers a new event to the claimants in id order; under the queue mutex.
    // `wakes` is set when a waiting claimant must look at what it got.
    int offer(const EventPtr& event, bool& wakes)
    {
        int result = NOT_TAKEN;
        {
            CallbackScope scope(*this);
            for (auto& entry : predicates_) {
                if (entry.second->cancelled) continue;
                result = entry.second->matchAndProcess(event);
                if (result == TAKEN_FULL_REMOVE) entry.second->cancelled = true;
                if (result != NOT_TAKEN) {
                    wakes = result == TAKEN_FULL_REMOVE || entry.second->wakesWaiter();
                    break;
                }
            }
        }
        purgeCancelled();
        return result;
    }

    // Hands queued events, front to back, to one claimant that runs no callback.
    template <typename Claimant>
    void sweep(Claimant& claimant)
    {
        for (auto it = events_.begin(); it != events_.end();) {
            const int result = claimant.matchAndProcess(*it);
            if (result == NOT_TAKEN) {
                ++it;
                continue;
            }
            it = events_.erase(it);
            if (result != TAKEN) return;
        }
    }

    std::unique_ptr<Subscription> addAsync(const DataEventFilter<T>& filter, std::shared_ptr<Predicate> predicate)
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        checkFilter(filter);
        const std::string id = util::newUUID();
        expire(util::currentTimeMillis());
        {
            CallbackScope scope(*this);
            for (auto it = events_.begin(); it != events_.end();) {
                const int result = predicate->matchAndProcess(*it);
                const bool remove = result == TAKEN || result == TAKEN_FULL;
                const bool stop = result == TAKEN_KEEP_QUEUED || result == TAKEN_FULL;
                it = remove ? events_.erase(it) : std::next(it);
                if (stop) break;
            }
        }
        purgeCancelled();
        predicates_[id] = std::move(predicate);
        return std::make_unique<AsyncQueuedSubscription<QueuedSubscriberImpl>>(id, this->shared_from_this());
    }

    // Under the queue mutex: tells spinning readers, and wakes sleeping ones
    // unless they were woken since the last of them began to sleep.
    void wakeWaiters()
    {
        arrivals_.fetch_add(1, std::memory_order_release);
        if (sleepers_ > 0 && !woken_) {
            woken_ = true;
            arrived_.notify_all();
        }
    }

    // Under the queue mutex (`lock`): waits for an arrival or the deadline;
    // false at the deadline. Whoever wakes re-examines the queue.
    bool awaitArrival(std::unique_lock<std::mutex>& lock, Clock::time_point deadline)
    {
        const std::uint64_t seen = arrivals_.load(std::memory_order_acquire);
        if (readSpin_.count() > 0) {
            lock.unlock();
            auto now = Clock::now();
            const auto spinEnd = std::min(deadline, now + readSpin_);
            bool arrived = false;
            while (!arrived && now < spinEnd) {
                // Yielding keeps a spinning reader from starving the poll thread
                // when cores are few; a round that took long means the reader
                // lost its core, and a sleeping reader is woken sooner than one
                // waiting for its turn.
                std::this_thread::yield();
                arrived = arrivals_.load(std::memory_order_acquire) != seen;
                const auto before = now;
                now = Clock::now();
                if (now - before > SPIN_PREEMPTED) break;
            }
            lock.lock();
            if (arrived || arrivals_.load(std::memory_order_acquire) != seen) return true;
            if (Clock::now() >= deadline) return false;
        }
        ++sleepers_;
        woken_ = false;
        const bool timedOut = arrived_.wait_until(lock, deadline) == std::cv_status::timeout;
        --sleepers_;
        return !timedOut || arrivals_.load(std::memory_order_acquire) != seen;
    }

    void purgeCancelled()
    {
        for (auto it = predicates_.begin(); it != predicates_.end();) {
            it = it->second->cancelled ? predicates_.erase(it) : std::next(it);
        }
        for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
            it = it->second->cancelled ? subscriptions_.erase(it) : std::next(it);
        }
    }

    const std::int64_t latency_;
    const std::int64_t deadline_;
    std::atomic<bool> closed_{false};
    std::atomic<std::thread::id> callbackThread_{};

    std::mutex queueMutex_;
    const std::chrono::microseconds readSpin_;
    std::condition_variable arrived_;         // something a waiting reader must look at came
    std::atomic<std::uint64_t> arrivals_{0};  // counts those, for spinning readers
    int sleepers_ = 0;                        // readers asleep on arrived_
    bool woken_ = true;                       // all of them were notified
    std::int64_t lastSampleTime_ = 0;
    std::list<EventPtr> events_;
    std::map<std::string, std::shared_ptr<Predicate>> predicates_;
    SyncSubscriptions<T> subscriptions_;
};

}  // namespace detail
}  // namespace queue
}  // namespace ps
}  // namespace mox
}  // namespace tarn
