// Data-event reads, the latency and deadline tests, and the most-recent-value
// subscriber.
#include <thread>

#include "EngineFixture.hpp"
#include "mox/testing/BoundedWait.hpp"
#include "tarn/mox/ps/qos/Deadline.hpp"
#include "tarn/mox/ps/qos/Latency.hpp"

namespace enginetest {
namespace {

using tarn::mox::MoxException;
using tarn::mox::ps::DataEvent;
using tarn::mox::ps::DataEventFilter;
using tarn::mox::ps::InstanceEvent;
using tarn::mox::ps::InstanceState;
using Events = std::vector<std::shared_ptr<DataEvent<T>>>;
using tarn::mox::testing::joinWithin;
using tarn::mox::testing::within;

// Wall-clock time in seconds, the unit of publish's source time: now() - 10 marks a sample as ten
// seconds old.
double now()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class EventReadTest : public PublisherSubscriberTest {
protected:
    // At most one call per test: assigning to a thread that is still joinable would terminate the
    // process.
    void publishLater(std::chrono::milliseconds delay, int count)
    {
        // The delay and the count are copied, because this function returns while the thread still
        // sleeps.
        writer_ = std::thread([this, delay, count] {
            std::this_thread::sleep_for(delay);
            for (int i = 0; i < count; ++i) publish(i);
        });
    }
    void TearDown() override
    {
        // The thread uses the fixture's publisher, so it has to end before the members are
        // destroyed; destroying a joinable thread would also terminate the process.
        if (writer_.joinable()) joinWithin(writer_, 5s, "the publishing thread did not end");
    }

    std::thread writer_;
};

TEST_F(EventReadTest, CacheReadAppendsOwningUpdatedEvents)
{
    Events events;
    // With neither a limit nor a time-out the read does not wait: it answers with what is there,
    // here nothing.
    EXPECT_EQ(subscriber_->readDataEvents({}, events, 0, 0ms), 0u);
    EXPECT_TRUE(events.empty());
    publish(1);
    publish(2);
    events.push_back(nullptr);  // what the caller had stays
    // The two samples may arrive between different reads. Each read takes what it returns, so the
    // counts add up to 2, as 1 + 1 or as 2 at once.
    std::size_t total = 0;
    ASSERT_TRUE(eventually([&] {
        return (total += subscriber_->readDataEvents(DataEventFilter<T>().setInstanceState(InstanceState::ALIVE),
                                                     events, 0, 0ms)) == 2;
    }));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], nullptr);
    // The events are examined only after the subscriber is closed and released, so they must own
    // their data and not borrow it from the reader.
    subscriber_->close();
    subscriber_.reset();
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(events[i]->getInstanceEvent(), InstanceEvent::UPDATED);
        EXPECT_EQ(events[i]->getInstanceState(), InstanceState::ALIVE);
        EXPECT_TRUE(events[i]->hasValidData());
        EXPECT_EQ(events[i]->getData()->getAir_temperature(), static_cast<double>(i));
    }
}

TEST_F(EventReadTest, NegativeTimeoutIsRefusedWhateverTheLimit)
{
    publish(1);
    Events events;
    // Zero means no limit and three a real one; the refusal must come before that choice matters.
    for (std::size_t limit : {0u, 3u}) {
        try {
            subscriber_->readDataEvents({}, events, limit, -1ms);
            FAIL() << "no exception";
        } catch (const MoxException& e) {
            EXPECT_EQ(std::string(e.what()), "Negative timeout given to readDataEvents. Uri:" + uri_.string());
        }
    }
    // The refused calls must leave the sample for this read to take.
    ASSERT_TRUE(eventually([&] { return subscriber_->read(0).size() == 1; }));
}

TEST_F(EventReadTest, LimitWithoutTimeoutWaitsForThatMany)
{
    publishLater(50ms, 3);
    Events events;
    // No time-out: the read waits for as long as it takes.
    within(5s, "readDataEvents never had its three events",
           [&] { EXPECT_EQ(subscriber_->readDataEvents({}, events, 3, 0ms), 3u); });
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(EventReadTest, TimeoutWithoutLimitRunsToTheDeadline)
{
    publishLater(20ms, 2);
    Events events;
    const auto start = std::chrono::steady_clock::now();
    // Both samples are due after about 20 ms, yet the read goes on to its 250 ms deadline, since
    // no limit can end it sooner.
    EXPECT_EQ(subscriber_->readDataEvents({}, events, 0, 250ms), 2u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
}

TEST_F(EventReadTest, LimitAndTimeoutEndAtWhicheverComesFirst)
{
    publishLater(20ms, 2);
    Events events;
    // The limit of 2 is met after about 20 ms, long before the 5 s time-out; the 4 s bound leaves
    // room for a slow machine while still telling the two apart.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(subscriber_->readDataEvents({}, events, 2, 5000ms), 2u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4000ms);
    start = std::chrono::steady_clock::now();
    // The first read took both samples, so this one finds nothing and has to run its full 150 ms.
    EXPECT_EQ(subscriber_->readDataEvents({}, events, 5, 150ms), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
}

TEST_F(EventReadTest, FilterNamingAnInstanceConsumesEverything)
{
    publish(1);
    Events events;
    ASSERT_TRUE(eventually([&] {
        return subscriber_->readDataEvents(DataEventFilter<T>().setInstance(std::make_shared<ST>()), events, 0, 10ms) ==
                   0 &&
               subscriber_->read(0).empty();
    }));
    EXPECT_TRUE(events.empty());
}

TEST_F(EventReadTest, HugeTimeoutSaturatesInsteadOfOverflowing)
{
    publish(1);
    Events events;
    const auto start = std::chrono::steady_clock::now();
    // Added to the current time, this time-out exceeds what the clock can hold; a deadline wrapped
    // into the past would end the read with 0 events. The limit of 1 ends it instead.
    within(5s, "readDataEvents with the maximal time-out never had its event",
           [&] { EXPECT_EQ(subscriber_->readDataEvents({}, events, 1, std::chrono::milliseconds::max()), 1u); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3000ms);
}

class QosTest : public EngineTest {};

TEST_F(QosTest, LatencyDropsSamplesThatArriveTooOld)
{
    // The subscriber accepts samples up to 1000 ms old: the first, 10 s old by its source time, is
    // dropped, and the second is kept.
    auto subscriber = makeSubscriber({std::make_shared<tarn::mox::ps::qos::Latency>(1000ms)});
    auto publisher = makePublisher();
    publisher->publish(now() - 10, *sample(*publisher, 1), 0ms);  // ten seconds late
    publisher->publish(now(), *sample(*publisher, 2), 0ms);
    std::vector<std::shared_ptr<T>> got;
    ASSERT_TRUE(eventually([&] {
        for (auto& s : subscriber->read(0)) got.push_back(s);
        return !got.empty();
    }));
    // Allows a wrongly kept sample a little more time to show up before the count is checked.
    std::this_thread::sleep_for(20ms);
    for (auto& s : subscriber->read(0)) got.push_back(s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->getAir_temperature(), 2);
}

TEST_F(QosTest, DeadlineDropsSamplesPastIt)
{
    // Both ends get the deadline, because DDS matches a writer with a reader only if the writer's
    // deadline period is no longer than the reader's.
    auto subscriber = makeSubscriber({std::make_shared<tarn::mox::ps::qos::Deadline>(1000ms)});
    auto publisher = makePublisher({std::make_shared<tarn::mox::ps::qos::Deadline>(1000ms)});
    publisher->publish(now() - 5, *sample(*publisher, 1), 0ms);
    publisher->publish(now(), *sample(*publisher, 2), 0ms);
    Events events;
    ASSERT_TRUE(eventually([&] {
        // Reads append to the list, so repeating the call loses nothing that an earlier round
        // found.
        subscriber->readDataEvents({}, events, 0, 0ms);
        return !events.empty();
    }));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->getData()->getAir_temperature(), 2);
}

class MrvTest : public EngineTest {};

TEST_F(MrvTest, ReadsTheLatestValueAgainAndAgain)
{
    // The latency of 1 ms would rule out samples with a source time of 1.0, decades old, if this
    // subscriber applied it.
    auto mrv = std::make_shared<Mrv>(uri_, QoSList{std::make_shared<tarn::mox::ps::qos::Latency>(1ms)}, Properties{},
                                     participant_);
    EXPECT_TRUE(mrv->readMostRecent(0ms).empty());
    auto publisher = makePublisher();
    for (int i = 1; i <= 3; ++i) publisher->publish(1.0, *sample(*publisher, i), 0ms);  // old source times pass
    std::vector<std::shared_ptr<T>> first;
    // Polls until the last of the three values shows; an earlier round may still see 1 or 2.
    ASSERT_TRUE(eventually([&] {
        first = mrv->readMostRecent(0ms);
        return first.size() == 1 && first[0]->getAir_temperature() == 3;
    }));
    // Changes the caller's object to show that the next read hands out another one, with the value
    // still 3.
    first[0]->setAir_temperature(42);
    const auto start = std::chrono::steady_clock::now();
    // The time-out is a delay before the read, so the call takes the full 250 ms although a value
    // is already there.
    auto second = mrv->readMostRecent(250ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]->getAir_temperature(), 3);
    EXPECT_NE(second[0], first[0]);

    EXPECT_THROW(mrv->readMostRecent(-1ms), MoxException);
    mrv->close();
    // A repeated close is harmless and leaves only a debug line.
    mrv->close();
    EXPECT_TRUE(log_.contains(log4cplus::DEBUG_LOG_LEVEL, "qar.mox.dds.subscriber", "MrvSubscriber already closed"));
    EXPECT_THROW(mrv->readMostRecent(0ms), tarn::mox::IllegalStateException);
    EXPECT_EQ(second[0]->getSeeing(), 6);  // results outlive the close
}

}  // namespace
}  // namespace enginetest
