// Data events, filters and subscriptions of the DDS subscriber.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "EngineFixture.hpp"
#include "mox/testing/BoundedWait.hpp"

namespace enginetest {
namespace {

using tarn::mox::ps::DataEvent;
using tarn::mox::ps::DataEventFilter;
using tarn::mox::ps::InstanceEvent;
using tarn::mox::ps::InstanceState;
using SubscriberT = tarn::mox::ps::Subscriber<T>;
using tarn::mox::testing::joinWithin;
using tarn::mox::testing::within;

TEST(DataEventFilter, SettersChainOnATemporaryAndDefaultsSelectEverything)
{
    const DataEventFilter<T> plain;
    EXPECT_EQ(plain.getInstance(), nullptr);
    EXPECT_EQ(plain.getInstanceState(), InstanceState::ANY);
    EXPECT_TRUE(plain.getInstanceEvents().empty());
    // The result is stored by value, so it does not depend on the temporary that the setters were
    // called on.
    const auto chained =
        DataEventFilter<T>().setInstanceState(InstanceState::ALIVE).setInstanceEvents({InstanceEvent::CREATED});
    EXPECT_EQ(chained.getInstanceState(), InstanceState::ALIVE);
    EXPECT_EQ(chained.getInstanceEvents(), std::set<InstanceEvent>{InstanceEvent::CREATED});
}

class SubscriptionTest : public PublisherSubscriberTest {};

TEST_F(SubscriptionTest, OverlappingFiltersAreRefusedWhateverTheKind)
{
    // An empty filter selects everything, so any second filter overlaps it, even when one
    // subscription is asynchronous and the other synchronous.
    auto first = subscriber_->subscribeAsync({}, [](SubscriberT&) {});
    const std::string text = "Filter intersects with an already registered subscription";
    try {
        subscriber_->subscribe({}, [](SubscriberT&, const DataEvent<T>&) {});
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
    EXPECT_TRUE(log_.contains(log4cplus::ERROR_LOG_LEVEL, "qar.mox.dds.subscriber", text));
    // Closing frees the filter for the registrations below; the second close must do nothing.
    first->close();
    first->close();
    // ALIVE and NOT_ALIVE have no state in common, so both register, although one is synchronous
    // and the other not. The unfiltered attempt after them overlaps both and is refused.
    auto alive = subscriber_->subscribe(DataEventFilter<T>().setInstanceState(InstanceState::ALIVE),
                                        [](SubscriberT&, const DataEvent<T>&) {});
    auto dead = subscriber_->subscribeAsync(DataEventFilter<T>().setInstanceState(InstanceState::NOT_ALIVE),
                                            [](SubscriberT&, const DataEvent<T>&) {});
    EXPECT_THROW(subscriber_->subscribeAsync({}, [](SubscriberT&) {}), std::runtime_error);
}

TEST_F(SubscriptionTest, AsyncListenerSeesCreatedThenUpdatedWithTheFiltersState)
{
    // The listener runs on another thread than the test body, so both vectors are touched only
    // under this mutex.
    std::mutex mutex;
    std::vector<std::pair<InstanceEvent, InstanceState>> seen;
    std::vector<double> values;
    // Declared after the mutex and the vectors and so destroyed before them: the callback refers
    // to these locals, which must outlive the subscription.
    auto subscription = subscriber_->subscribeAsync(DataEventFilter<T>().setInstanceState(InstanceState::ALIVE),
                                                    [&](SubscriberT&, const DataEvent<T>& e) {
                                                        std::lock_guard<std::mutex> lock(mutex);
                                                        seen.emplace_back(e.getInstanceEvent(), e.getInstanceState());
                                                        values.push_back(e.getData()->getAir_temperature());
                                                        EXPECT_TRUE(e.hasValidData());
                                                    });
    publish(1);
    publish(2);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return values.size() == 2;
    }));
    // Taken after the subscription was declared, so it is released before the handle is destroyed;
    // a callback waiting for the mutex could otherwise block the handle's wait for it.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(values, (std::vector<double>{1, 2}));
    // The type has no key, so both samples belong to one instance: the first creates it and the
    // second updates it. Both report the ALIVE that the filter asked for.
    EXPECT_EQ(seen[0], std::make_pair(InstanceEvent::CREATED, InstanceState::ALIVE));
    EXPECT_EQ(seen[1], std::make_pair(InstanceEvent::UPDATED, InstanceState::ALIVE));
}

TEST_F(SubscriptionTest, FilterNamingAnInstanceOrOnlyRemovedHearsNothingButStillDrains)
{
    // Neither filter can match: one names an instance, which a keyless type does not have, and the
    // other wants removals, while publish only creates or updates.
    for (const auto& filter : {DataEventFilter<T>().setInstance(std::make_shared<ST>()),
                               DataEventFilter<T>().setInstanceEvents({InstanceEvent::REMOVED})}) {
        std::atomic<int> calls{0};
        // The handle ends with each pass of the loop, before the counter it refers to, and so
        // frees its filter for the next pass.
        auto subscription = subscriber_->subscribeAsync(filter, [&](SubscriberT&, const DataEvent<T>&) { ++calls; });
        publish(1);
        // A call that must not happen cannot be waited for, so the test allows a fixed time for a
        // wrong one to show up.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(calls.load(), 0);
        // While an asynchronous listener exists, samples are taken by it.
        EXPECT_TRUE(subscriber_->read(0).empty());
    }
}

TEST_F(SubscriptionTest, NotifierFiresOncePerArrivalAndLeavesTheSamples)
{
    std::atomic<int> calls{0};
    // A callback that takes only the subscriber is a notifier: it is told of an arrival and has to
    // read for itself, so the samples stay in the reader.
    auto subscription = subscriber_->subscribeAsync({}, [&](SubscriberT& s) {
        EXPECT_EQ(&s, static_cast<SubscriberT*>(subscriber_.get()));
        ++calls;
    });
    publish(1);
    // The first call is awaited before the second publish, so that each arrival is counted by
    // itself and two cannot be reported as one.
    ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
    publish(2);
    ASSERT_TRUE(eventually([&] { return calls.load() == 2; }));
    subscription->close();
    // Two calls and two samples left: the notifications consumed nothing.
    EXPECT_EQ(subscriber_->read(0).size(), 2u);
}

TEST_F(SubscriptionTest, CallbackExceptionStaysOutOfTheDdsThread)
{
    std::atomic<int> calls{0};
    auto subscription = subscriber_->subscribeAsync({}, [&](SubscriberT&, const DataEvent<T>& e) {
        ++calls;
        // Only sample 1 throws. Reaching two calls therefore shows that delivery went on after the
        // exception.
        if (e.getData()->getAir_temperature() == 1) throw std::logic_error("callback failed");
    });
    publish(1);
    publish(2);
    ASSERT_TRUE(eventually([&] { return calls.load() == 2; }));
    EXPECT_EQ(log_.count(log4cplus::ERROR_LOG_LEVEL, "Subscription callback failed: callback failed"), 1u);
    // The failure must be caught around the single callback; this other text would mean that it
    // had escaped into the dispatch as a whole.
    EXPECT_EQ(log_.count(log4cplus::ERROR_LOG_LEVEL, "Subscription dispatch failed"), 0u);
}

// One dispatch takes every sample the reader holds. A callback that throws on
// the first of them loses that delivery only: the others reach it in the same
// dispatch, not when some later sample arrives.
TEST_F(SubscriptionTest, ThrowingOnTheFirstSampleOfADispatchLosesNoOther)
{
    // Without an asynchronous listener, arrivals stay in the reader (within
    // one process they are there when publish returns).
    for (int i = 1; i <= 3; ++i) publish(i);
    std::this_thread::sleep_for(50ms);
    std::mutex mutex;
    std::vector<double> heard;
    auto subscription = subscriber_->subscribeAsync({}, [&](SubscriberT&, const DataEvent<T>& e) {
        std::lock_guard<std::mutex> lock(mutex);
        // Recorded before the throw, so the sample whose callback fails is still in the list and
        // the full result is 1, 2, 3, 4. The lock guard frees the mutex as the exception leaves.
        heard.push_back(e.getData()->getAir_temperature());
        if (heard.size() == 1) throw std::logic_error("first of the dispatch");
    });
    publish(4);  // one dispatch, four samples; nothing arrives after it
    // The outcome is kept rather than asserted, so that a failure still goes on to show which
    // samples were heard. The predicate takes the mutex itself, so the lock below must come after
    // it.
    const bool all = eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return heard.size() == 4;
    });
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(all) << "after the first callback threw, the rest of its dispatch was left in the reader";
    EXPECT_EQ(heard, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(log_.count(log4cplus::ERROR_LOG_LEVEL, "Subscription callback failed: first of the dispatch"), 1u);
}

TEST_F(SubscriptionTest, CloseWaitsForARunningCallback)
{
    std::mutex mutex;
    std::condition_variable cv;
    bool inside = false;
    std::atomic<bool> finished{false};
    auto subscription = subscriber_->subscribeAsync({}, [&](SubscriberT&, const DataEvent<T>& e) {
        {
            // The lock covers only the flag. Held through the sleep below, it would keep the test
            // body from waking while the callback still runs.
            std::lock_guard<std::mutex> lock(mutex);
            inside = true;
        }
        cv.notify_all();
        // Long enough for close to be called while the callback is running; without the pause, the
        // check on finished would prove little.
        std::this_thread::sleep_for(200ms);
        // The event and the subscriber are still there.
        EXPECT_EQ(e.getData()->getAir_temperature(), 5);
        // Set as the last step, so a true value right after close shows that close waited for the
        // whole callback.
        finished = true;
    });
    // The publish has its own thread because it may not return before the callback does, and the
    // test body has to call close in the meantime.
    std::thread writer([&] { publish(5); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a notification sent before the wait begins, and spurious wake-ups.
        const bool entered = cv.wait_for(lock, 3s, [&] { return inside; });
        // EXPECT and not ASSERT: returning here would destroy a writer thread that has not been
        // joined, which ends the process.
        EXPECT_TRUE(entered) << "the callback never ran";
    }
    // The limit turns a deadlock between close and the callback into a failure with a message
    // instead of a hang.
    within(5s, "close did not return while a callback ran", [&] { subscriber_->close(); });
    EXPECT_TRUE(finished.load());
    joinWithin(writer, 5s, "publish did not return while a callback ran");
    subscription.reset();
    subscriber_.reset();
}

TEST_F(SubscriptionTest, DestroyingTheLastHolderDuringACallbackIsSafe)
{
    std::mutex mutex;
    std::condition_variable cv;
    bool inside = false;
    // Counts entries, not completions, so that the check at the end also catches a callback that
    // merely started after the handle was gone.
    std::atomic<int> calls{0};
    std::atomic<bool> finished{false};
    auto subscription = subscriber_->subscribeAsync({}, [&](SubscriberT&, const DataEvent<T>&) {
        ++calls;
        {
            std::lock_guard<std::mutex> lock(mutex);
            inside = true;
        }
        cv.notify_all();
        std::this_thread::sleep_for(100ms);
        finished = true;
    });
    std::thread writer([&] { publish(5); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        const bool entered = cv.wait_for(lock, 3s, [&] { return inside; });
        EXPECT_TRUE(entered) << "the callback never ran";
    }
    // The handle is left as the subscriber's last holder: destroying it ends
    // the subscription, waiting for the running callback, then destroys and
    // so closes the subscriber.
    subscriber_.reset();
    within(5s, "destroying the last holder during a callback did not return", [&] { subscription.reset(); });
    // Read straight after the reset, before the writer is joined, so only the reset itself can
    // have waited for the callback.
    EXPECT_TRUE(finished.load()) << "the last holder was gone before the running callback had finished";
    joinWithin(writer, 5s, "publish did not return while a callback ran");
    // Nothing runs after the close: a later sample reaches no callback.
    publish(6);
    std::this_thread::sleep_for(100ms);
    // Still 1, from sample 5; sample 6 was published when the subscriber no longer existed.
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(SubscriptionTest, HandlesOutliveTheSubscribersClose)
{
    auto subscription = subscriber_->subscribe({}, [](SubscriberT&, const DataEvent<T>&) {});
    // The subscriber closes first here, so the handle's own close finds its subscription already
    // ended and must accept that, while a new registration is refused.
    subscriber_->close();
    EXPECT_NO_THROW(subscription->close());
    EXPECT_THROW(subscriber_->subscribe({}, [](SubscriberT&, const DataEvent<T>&) {}),
                 tarn::mox::IllegalStateException);
}

}  // namespace
}  // namespace enginetest
