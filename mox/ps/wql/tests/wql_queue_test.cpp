// The wql subscriber queue: reads, expiry, events, filters, polls and
// subscriptions, and what callbacks may do.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "mox/ps/detail/SaturatingDeadline.hpp"
#include "mox/ps/queue/MapMrvSubscriber.hpp"
#include "mox/ps/queue/detail/QueuedSubscriberImpl.hpp"
#include "mox/testing/BoundedWait.hpp"
#include "tarn/mox/util/WqlTime.hpp"
#include "wql_test_sample.hpp"

namespace {

using namespace std::chrono_literals;
using tarn::mox::IllegalStateException;
using tarn::mox::MoxException;
using tarn::mox::ps::DataEvent;
using tarn::mox::ps::DataEventFilter;
using tarn::mox::ps::InstanceEvent;
using tarn::mox::ps::InstanceState;
using tarn::mox::ps::Subscriber;
using wqltest::Sample;
using wqltest::SampleImpl;
using Queue = tarn::mox::ps::queue::detail::QueuedSubscriberImpl<Sample, SampleImpl>;
using Events = std::vector<std::shared_ptr<DataEvent<Sample>>>;
using Clock = std::chrono::steady_clock;
using tarn::mox::testing::HangGuard;

// Seconds as a double, so that feed can subtract an age with a fraction.
double nowSeconds()
{
    return tarn::mox::util::timestampToDouble(tarn::mox::util::currentTimeMillis());
}

class WqlQueue : public ::testing::Test {
protected:
    // Both limits are in milliseconds, and 0 switches a limit off: with latency 0 and deadline
    // 500, a sample that is 400 ms old is still accepted.
    std::shared_ptr<Queue> make(std::int64_t latencyMs = 0, std::int64_t deadlineMs = 0)
    {
        return std::make_shared<Queue>(latencyMs, deadlineMs);
    }

    // Backdates the sample's own time by ageSeconds while the last argument stays at the present,
    // so a test gets a late sample without sleeping. An age of 0.5 against a latency of 100 ms is
    // too old on arrival.
    static void feed(Queue& queue, int value, double ageSeconds = 0)
    {
        queue.newData(std::make_shared<SampleImpl>(value), nowSeconds() - ageSeconds,
                      tarn::mox::util::currentTimeMillis());
    }

    static std::vector<int> values(const std::vector<std::shared_ptr<Sample>>& items)
    {
        std::vector<int> out;
        for (auto& item : items) out.push_back(item->getValue());
        return out;
    }

    static std::vector<int> values(const Events& events)
    {
        std::vector<int> out;
        for (auto& e : events) out.push_back(e->getData()->getValue());
        return out;
    }

    // GoogleTest builds a new fixture for each test, so every test starts with an empty, open
    // queue that has neither latency nor deadline.
    std::shared_ptr<Queue> queue_ = make();
};

TEST_F(WqlQueue, ReadTakesOldestFirstAndZeroMeansAll)
{
    for (int v : {1, 2, 3}) feed(*queue_, v);
    // The limit of 2 leaves the 3 queued for the next read, which passes 0 and so has no limit.
    EXPECT_EQ(values(queue_->read(2)), (std::vector<int>{1, 2}));
    EXPECT_EQ(values(queue_->read(0)), (std::vector<int>{3}));
    EXPECT_TRUE(queue_->read(0).empty());
    // An empty queue gives a null pointer at once; loanedRead neither waits nor throws here.
    EXPECT_EQ(queue_->loanedRead(), nullptr);
    feed(*queue_, 4);
    EXPECT_EQ(queue_->loanedRead()->getData().getValue(), 4);
}

TEST_F(WqlQueue, QosFromListLaterEntryWins)
{
    using tarn::mox::ps::qos::Deadline;
    using tarn::mox::ps::qos::Latency;
    // The null entry has to be skipped, and the second Latency replaces the 100 ms of the first,
    // which gives 200. The Deadline between them is not disturbed.
    auto q = Queue::fromQos({std::make_shared<Latency>(100ms), nullptr, std::make_shared<Deadline>(300ms),
                             std::make_shared<Latency>(200ms)});
    EXPECT_EQ(q->getLatency(), 200);
    EXPECT_EQ(q->getDeadline(), 300);
}

TEST_F(WqlQueue, FirstSampleIsCreatedLaterOnesUpdatedEvenAfterLatencyDrop)
{
    auto q = make(100, 0);
    feed(*q, 1, 0.5);  // older than the latency: dropped
    feed(*q, 2);
    Events out;
    ASSERT_EQ(q->readDataEvents({}, out, 0, 0ms), 1u);
    EXPECT_EQ(out[0]->getData()->getValue(), 2);
    // The dropped sample 1 still counted as the first one, so sample 2 is an update although no
    // reader ever saw a CREATED event.
    EXPECT_EQ(out[0]->getInstanceEvent(), InstanceEvent::UPDATED);
    EXPECT_EQ(out[0]->getInstanceState(), InstanceState::ALIVE);

    // The counterpart on a queue without latency: nothing was fed before 7, so it carries CREATED.
    feed(*queue_, 7);
    out.clear();
    queue_->readDataEvents({}, out, 0, 0ms);
    EXPECT_EQ(out.at(0)->getInstanceEvent(), InstanceEvent::CREATED);
}

TEST_F(WqlQueue, DeadlineDropsOldSamplesAndExpiresQueuedOnes)
{
    auto q = make(0, 500);
    feed(*q, 1, 0.6);  // arrives too late
    feed(*q, 2, 0.4);  // in time, but expires 100 ms later
    feed(*q, 3);
    // After the sleep sample 2 is about 400 + 150 = 550 ms old and past the 500 ms deadline, while
    // sample 3 is about 150 ms old and stays. Sample 1 was refused on arrival with 600 ms.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(values(q->read(0)), (std::vector<int>{3}));
}

TEST_F(WqlQueue, ReadDataEventsTakesOnlyMatchingEvents)
{
    for (int v : {1, 2, 3}) feed(*queue_, v);
    Events out;
    auto byInstance = DataEventFilter<Sample>().setInstance(std::make_shared<SampleImpl>(1));
    EXPECT_EQ(queue_->readDataEvents(byInstance, out, 0, 0ms), 0u);  // keyless: no instance ever matches
    auto created = DataEventFilter<Sample>().setInstanceEvents({InstanceEvent::CREATED});
    // Only the first sample fed carries CREATED. The events that do not match are neither consumed
    // nor reordered, which the read of 2 and 3 below confirms.
    EXPECT_EQ(queue_->readDataEvents(created, out, 0, 0ms), 1u);
    EXPECT_EQ(values(out), (std::vector<int>{1}));
    EXPECT_EQ(values(queue_->read(0)), (std::vector<int>{2, 3}));
    EXPECT_FALSE(queue_->readInstance(SampleImpl(2)));
}

TEST_F(WqlQueue, FilterIntersectionAppliesToSynchronousSubscriptionsOnly)
{
    auto noop = [](Subscriber<Sample>&, const DataEvent<Sample>&) {};
    // An empty filter matches every event, so a second synchronous subscription with the same
    // filter must intersect it.
    auto first = queue_->subscribe({}, noop);
    try {
        queue_->subscribe({}, noop);
        FAIL() << "no intersection reported";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "filter intersection");
    }
    auto created = DataEventFilter<Sample>().setInstanceEvents({InstanceEvent::CREATED});
    auto updated = DataEventFilter<Sample>().setInstanceEvents({InstanceEvent::UPDATED});
    // Dropping the handle ends the subscription. While it stood, its match-all filter would have
    // intersected both of the narrower ones below.
    first.reset();
    // CREATED and UPDATED have no event in common, so these two synchronous subscriptions may
    // exist side by side.
    auto a = queue_->subscribe(created, noop);
    auto b = queue_->subscribe(updated, noop);
    auto everything = DataEventFilter<Sample>().setInstanceEvents(
        {InstanceEvent::CREATED, InstanceEvent::UPDATED, InstanceEvent::REMOVED});
    // An asynchronous subscription is refused as well when it overlaps a synchronous one; REMOVED
    // alone would have been free, but the other two events are taken.
    EXPECT_THROW(queue_->subscribeAsync(everything, noop), std::runtime_error);
    EXPECT_THROW(queue_->subscribeAsync({}, noop), std::runtime_error);  // overlaps both
    a.reset();
    b.reset();
    // With the synchronous subscriptions gone, two asynchronous match-all filters are accepted
    // together: they are not checked against each other.
    auto c = queue_->subscribeAsync({}, noop);
    auto d = queue_->subscribeAsync({}, noop);
}

TEST_F(WqlQueue, AsyncListenerTakesTheBacklogNotifierLeavesIt)
{
    for (int v : {1, 2}) feed(*queue_, v);
    int notified = 0;
    // A callback that takes only the subscriber is a notifier. Two events are waiting when it
    // subscribes, yet it is called once, and it receives no event, so both remain for the read.
    auto notifier = queue_->subscribeAsync({}, [&](Subscriber<Sample>&) { ++notified; });
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(values(queue_->read(0)), (std::vector<int>{1, 2}));
    notifier.reset();

    for (int v : {3, 4}) feed(*queue_, v);
    std::vector<int> heard;
    // The backlog of 3 and 4 is delivered during subscribeAsync, ahead of the 5 fed later. The
    // vector is checked without any waiting, so the test relies on delivery being complete when
    // subscribeAsync and newData return.
    auto listener = queue_->subscribeAsync(
        {}, [&](Subscriber<Sample>&, const DataEvent<Sample>& e) { heard.push_back(e.getData()->getValue()); });
    feed(*queue_, 5);
    EXPECT_EQ(heard, (std::vector<int>{3, 4, 5}));
    EXPECT_TRUE(queue_->read(0).empty());
    listener->close();
    // Closing twice must be harmless, since the handle's destructor closes once more at the end of
    // the test.
    listener->close();
    feed(*queue_, 6);
    EXPECT_EQ(heard.size(), 3u);
}

TEST_F(WqlQueue, PollRunsQueuedEventsAtOnceAndWaitsOtherwise)
{
    // Declared before the feeder on purpose: locals are destroyed in reverse order, so the guard
    // still stands while the future from std::async blocks in its destructor until the thread
    // ends.
    HangGuard guard(10s, "a poll or its feeding thread never ended");
    std::vector<int> heard;
    auto sub = queue_->subscribe(
        {}, [&](Subscriber<Sample>&, const DataEvent<Sample>& e) { heard.push_back(e.getData()->getValue()); });
    feed(*queue_, 1);
    auto start = Clock::now();
    // The event was queued before the poll, so its limit of 1 is reached at once and the 1000 ms
    // are not used.
    EXPECT_EQ(queue_->poll(1, 1000ms), 1u);
    EXPECT_LT(Clock::now() - start, 500ms);
    start = Clock::now();
    // Nothing is queued now, so the poll must use up its whole time-out and report 0 events run.
    EXPECT_EQ(queue_->poll(1, 100ms), 0u);
    EXPECT_GE(Clock::now() - start, 100ms);

    auto feeder = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(30ms);
        feed(*queue_, 2);
    });
    // The event arrives about 30 ms into the wait. The poll runs its callback on this thread, so
    // heard needs no lock.
    EXPECT_EQ(queue_->poll(1, 2000ms), 1u);
    EXPECT_EQ(heard, (std::vector<int>{1, 2}));
}

TEST_F(WqlQueue, PollPutsTakenButUnrunEventsBackInOrder)
{
    HangGuard guard(10s, "a poll or its feeding thread never ended");
    std::vector<int> heard;
    auto sub = queue_->subscribe({}, [&](Subscriber<Sample>&, const DataEvent<Sample>& e) {
        heard.push_back(e.getData()->getValue());
        // Four callbacks of 120 ms need 480 ms, but the poll has only 200 ms, so some events must
        // be left over when its time is up.
        std::this_thread::sleep_for(120ms);
    });
    auto feeder = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(20ms);
        for (int v : {1, 2, 3, 4}) feed(*queue_, v);
    });
    const std::size_t ran = queue_->poll(0, 200ms);
    // Waits until all four values have been fed; otherwise the read below could miss a late one
    // and look like a loss.
    feeder.get();
    EXPECT_EQ(ran, heard.size());
    sub.reset();
    // Joins what the callbacks heard with what is still queued. A lost, repeated or reordered
    // event makes the result differ from 1, 2, 3, 4, however many callbacks had time to run.
    std::vector<int> all = heard;
    for (int v : values(queue_->read(0))) all.push_back(v);
    EXPECT_EQ(all, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_LT(ran, 4u);
}

TEST_F(WqlQueue, WaitingReaderGetsEventsThatANotifierLeftQueued)
{
    HangGuard guard(10s, "the waiting read or its feeding thread never ended");
    // Atomic because the notifier can run on the feeding thread while this thread is in the read.
    std::atomic<int> notified{0};
    auto notifier = queue_->subscribeAsync({}, [&](Subscriber<Sample>&) { ++notified; });
    auto feeder = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(30ms);
        feed(*queue_, 1);
    });
    Events out;
    const auto start = Clock::now();
    EXPECT_EQ(queue_->readDataEvents({}, out, 1, 2000ms), 1u);
    // The event comes after about 30 ms. Staying under 1000 ms shows that the reader was woken by
    // it and did not sit out its 2000 ms.
    EXPECT_LT(Clock::now() - start, 1000ms);
    EXPECT_EQ(notified, 1);
}

// A waiter that spins first, or not at all, or longer than the feed takes,
// gets every event of a trickle and of the burst after it, and is woken by the
// last one it waits for, not by its time-out. One wake-up per burst must not
// lose the events that come while the waiter runs.
TEST_F(WqlQueue, WaitersGetTrickleAndBurstWhetherTheySpinOrNot)
{
    HangGuard guard(30s, "a waiting read or poll never ended");
    // No spin, a spin that ends well within the 20 ms pauses of the feeder, and one that outlasts
    // the whole feed of about 60 ms.
    const std::chrono::microseconds spins[] = {0us, 250us, 2s};
    for (const auto spin : spins) {
        for (const bool polling : {false, true}) {
            SCOPED_TRACE(std::to_string(spin.count()) + " us spin, " + (polling ? "poll" : "readDataEvents"));
            auto spinning = std::make_shared<Queue>(0, 0, spin);
            std::vector<int> heard;
            // The subscription also exists in the rounds that call readDataEvents; there the read
            // itself has to collect all six events into out.
            auto sub = spinning->subscribe(
                {}, [&](Subscriber<Sample>&, const DataEvent<Sample>& e) { heard.push_back(e.getData()->getValue()); });
            auto feeder = std::async(std::launch::async, [&] {
                for (int v : {1, 2}) {
                    std::this_thread::sleep_for(20ms);
                    feed(*spinning, v);
                }
                std::this_thread::sleep_for(20ms);
                // Four events without a pause, so several can arrive while the waiter is still
                // busy with the first of them.
                for (int v : {3, 4, 5, 6}) feed(*spinning, v);
            });
            Events out;
            const auto start = Clock::now();
            const std::size_t got = polling ? spinning->poll(6, 5000ms) : spinning->readDataEvents({}, out, 6, 5000ms);
            // The bound lies above the longest spin of 2 s and below the time-out of 5 s, so a
            // waiter that missed its last wake-up fails here.
            EXPECT_LT(Clock::now() - start, 2500ms);
            feeder.get();
            EXPECT_EQ(got, 6u);
            EXPECT_EQ(polling ? heard : values(out), (std::vector<int>{1, 2, 3, 4, 5, 6}));
        }
    }
}

TEST_F(WqlQueue, MaximalTimeoutWaitsInsteadOfOverflowing)
{
    HangGuard guard(10s, "a wait with the maximal time-out never had its event");
    const auto now = Clock::now();
    // The largest millisecond count does not fit once it is converted to a finer clock tick and
    // added to now, so the result must stop at the clock's maximum.
    EXPECT_EQ(tarn::mox::ps::detail::saturatingDeadline<Clock>(now, std::chrono::milliseconds::max()),
              Clock::time_point::max());
    EXPECT_EQ(tarn::mox::ps::detail::saturatingDeadline<Clock>(now, 0ms), now);

    // One event for the read and a later one for the poll. If the second is fed before the
    // subscription exists, it stays queued and the poll finds it.
    auto feeder = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(50ms);
        feed(*queue_, 1);
        std::this_thread::sleep_for(50ms);
        feed(*queue_, 2);
    });
    Events out;
    EXPECT_EQ(queue_->readDataEvents({}, out, 1, std::chrono::milliseconds::max()), 1u);
    std::atomic<int> heard{0};
    auto sub = queue_->subscribe({}, [&](Subscriber<Sample>&, const DataEvent<Sample>&) { ++heard; });
    EXPECT_EQ(queue_->poll(1, std::chrono::milliseconds::max()), 1u);
    EXPECT_EQ(heard, 1);
}

// Each wait given the maximal time-out is still waiting after a while, and
// ends only when what it waits for happens: a deadline of now + timeout would
// overflow into the past and return at once.
TEST_F(WqlQueue, EveryWaitTakesTheMaximalTimeout)
{
    using tarn::mox::testing::BlockingCall;
    // Each block below finishes its blocking call before the next one starts, so every event has
    // just one call waiting for it. The vector out is shared: it collects 1 and 3, while 2 goes to
    // the poll's callback.
    constexpr auto maximal = std::chrono::milliseconds::max();
    Events out;
    {
        BlockingCall<std::size_t> read([&] { return queue_->readDataEvents({}, out, 1, maximal); });
        // Checked before anything is fed: with an overflowed deadline the call would already have
        // returned by now.
        EXPECT_TRUE(read.stillWaitingAfter(200ms)) << "readDataEvents with a limit returned at once";
        feed(*queue_, 1);
        EXPECT_EQ(read.get(5s, "readDataEvents did not return when its one event came"), 1u);
    }
    {
        std::atomic<int> heard{0};
        // Declared before the poll's BlockingCall, so the subscription and its counter outlive the
        // call that uses them.
        auto sub = queue_->subscribe({}, [&](Subscriber<Sample>&, const DataEvent<Sample>&) { ++heard; });
        BlockingCall<std::size_t> poll([&] { return queue_->poll(1, maximal); });
        EXPECT_TRUE(poll.stillWaitingAfter(200ms)) << "poll returned at once";
        feed(*queue_, 2);
        EXPECT_EQ(poll.get(5s, "poll did not return when its one event came"), 1u);
        EXPECT_EQ(heard, 1);
    }
    {
        // Without a limit the read runs until its deadline or the close.
        BlockingCall<std::size_t> read([&] { return queue_->readDataEvents({}, out, 0, maximal); });
        EXPECT_TRUE(read.stillWaitingAfter(200ms)) << "readDataEvents without a limit returned at once";
        feed(*queue_, 3);
        EXPECT_TRUE(read.stillWaitingAfter(50ms)) << "readDataEvents without a limit returned before its deadline";
        queue_->close();
        // The close ends the wait without an exception, and the event taken before it is still
        // counted and delivered in out.
        EXPECT_EQ(read.get(5s, "readDataEvents did not return when its queue was closed"), 1u);
    }
    EXPECT_EQ(values(out), (std::vector<int>{1, 3}));

    // The most recent value's time-out is a delay that nothing cuts short: the
    // sleeping thread is left to the end of the process. It keeps the
    // subscriber, which it reads only after the sleep.
    auto mrv = std::make_shared<tarn::mox::ps::queue::MapMrvSubscriber<Sample, SampleImpl>>();
    BlockingCall<std::vector<std::shared_ptr<Sample>>> sleeper(
        [mrv] { return mrv->readMostRecent(std::chrono::milliseconds::max()); });
    const bool sleeping = sleeper.stillWaitingAfter(200ms);
    EXPECT_TRUE(sleeping) << "readMostRecent returned at once";
    // Only a thread that is still asleep is given up; one that returned early has already failed
    // the expectation above.
    if (sleeping) sleeper.abandon();
}

TEST_F(WqlQueue, CallbacksThatReenterTheirQueueAreRefusedNotDeadlocked)
{
    HangGuard guard(10s, "a callback that used its own queue deadlocked");
    std::atomic<int> refused{0};
    std::atomic<int> calls{0};
    // Declared ahead of the subscription so that the callback can refer to it. The queue is empty
    // while subscribeAsync runs, so no callback can see the handle before it is assigned.
    std::unique_ptr<tarn::mox::ps::Subscription> handle;
    handle = queue_->subscribeAsync({}, [&](Subscriber<Sample>& subscriber, const DataEvent<Sample>&) {
        ++calls;
        try {
            // The callback runs inside the delivery of its own queue, so a read there must throw
            // instead of waiting for a delivery that cannot finish.
            subscriber.read(0);
        } catch (const IllegalStateException&) {
            ++refused;
        }
        Events out;
        EXPECT_THROW(subscriber.readDataEvents({}, out, 0, 0ms), IllegalStateException);
        handle->close();  // closing its own subscription is allowed
    });
    feed(*queue_, 1);
    feed(*queue_, 2);  // the subscription is gone: it stays queued
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(values(queue_->read(0)), (std::vector<int>{2}));

    // A synchronous subscription closing itself inside poll's first pass.
    std::unique_ptr<tarn::mox::ps::Subscription> sync;
    // Both events are queued before the poll, which has no limit. Once the callback for 3 has
    // closed the subscription, 4 must not run, and it has to be found in the queue again.
    sync = queue_->subscribe({}, [&](Subscriber<Sample>&, const DataEvent<Sample>&) { sync->close(); });
    feed(*queue_, 3);
    feed(*queue_, 4);
    EXPECT_EQ(queue_->poll(0, 0ms), 1u);
    EXPECT_EQ(values(queue_->read(0)), (std::vector<int>{4}));
}

TEST_F(WqlQueue, CallbackExceptionsAreReportedAndDeliveryGoesOn)
{
    int calls = 0;
    // All deliveries happen between this call and GetCapturedStderr, which also restores the
    // normal error output.
    testing::internal::CaptureStderr();
    auto listener = queue_->subscribeAsync({}, [&](Subscriber<Sample>&, const DataEvent<Sample>& e) {
        ++calls;
        // Value 1 throws a std::exception, whose text is reported, and value 2 throws an int,
        // which has none. Value 3 shows that the listener is still subscribed after both.
        if (e.getData()->getValue() == 1) throw std::runtime_error("boom");
        if (e.getData()->getValue() == 2) throw 42;
    });
    // A second subscription that throws whenever it is called; the listener must still get its
    // three events.
    auto notifier = queue_->subscribeAsync(DataEventFilter<Sample>().setInstanceState(InstanceState::ALIVE),
                                           [&](Subscriber<Sample>&) { throw std::logic_error("bang"); });
    for (int v : {1, 2, 3}) feed(*queue_, v);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, 3);
    // The messages are matched letter for letter, down to the blank before the line end, so a
    // change of their wording in the queue has to be made here too.
    EXPECT_NE(err.find("Exception occured in listener: boom\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Exception occurred in listener \n"), std::string::npos) << err;
}

TEST_F(WqlQueue, ClosedQueueRefusesEverythingAndWakesWaiters)
{
    HangGuard guard(10s, "a waiting read was not woken by the close");
    auto reader = std::async(std::launch::async, [&] {
        Events out;
        return queue_->readDataEvents({}, out, 1, 5000ms);
    });
    // Gives the reader time to start waiting. The case wanted is a waiter woken by the close, not
    // a call on a queue that is already closed.
    std::this_thread::sleep_for(50ms);
    const auto start = Clock::now();
    queue_->close();
    // A reader that was already waiting returns with 0 events; it does not get the exception that
    // later calls get.
    EXPECT_EQ(reader.get(), 0u);
    EXPECT_LT(Clock::now() - start, 2000ms);
    // Written out instead of EXPECT_THROW because the text is checked as well; FAIL catches the
    // case in which nothing is thrown.
    try {
        queue_->read(0);
        FAIL();
    } catch (const IllegalStateException& e) {
        EXPECT_STREQ(e.what(), "Subscriber already closed");
    }
    EXPECT_THROW(queue_->createDataEntity(), IllegalStateException);
    EXPECT_THROW(queue_->poll(0, 0ms), IllegalStateException);
}

TEST_F(WqlQueue, NegativeTimeoutsAreRefused)
{
    Events out;
    // A time-out of 0 ms is valid and means no waiting; -1 ms is the first value refused. The
    // message names the method called, so both methods are checked separately.
    try {
        queue_->readDataEvents({}, out, 0, -1ms);
        FAIL();
    } catch (const MoxException& e) {
        EXPECT_STREQ(e.what(), "negative timeout given to readDataEvents");
    }
    try {
        queue_->poll(0, -1ms);
        FAIL();
    } catch (const MoxException& e) {
        EXPECT_STREQ(e.what(), "negative timeout given to poll");
    }
}

}  // namespace
