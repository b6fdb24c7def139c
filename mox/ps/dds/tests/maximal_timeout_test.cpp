// Every call that takes a time-out, given the maximal one: a deadline of
// now + timeout would overflow into the past and return at once, so each call
// must still be waiting after a while, and end only when something ends it.
#include <limits>
#include <stdexcept>

#include "EngineFixture.hpp"
#include "mox/testing/BoundedWait.hpp"

namespace enginetest {
namespace {

using tarn::mox::ps::DataEvent;
using tarn::mox::ps::DataEventFilter;
using tarn::mox::testing::BlockingCall;
using Events = std::vector<std::shared_ptr<DataEvent<T>>>;
using SubscriberT = tarn::mox::ps::Subscriber<T>;

constexpr auto MAXIMAL = std::chrono::milliseconds::max();
constexpr auto STILL_WAITING = 200ms;
constexpr auto ENDS_WITHIN = 5s;

// A filter instance that throws when a sample is matched against it: the way
// to end a read that by design runs until its deadline.
class Tripwire : public ST {
public:
    bool keyEquals(const T&) const override { throw std::logic_error("tripwire"); }
};

class MaximalTimeoutTest : public PublisherSubscriberTest {};

TEST_F(MaximalTimeoutTest, PollWaitsUntilSomethingEndsIt)
{
    // poll runs to its deadline whatever arrives; a listener's exception ends it.
    auto subscription = subscriber_->subscribe(
        {}, [](SubscriberT&, const DataEvent<T>&) { throw std::logic_error("listener ends the poll"); });
    BlockingCall<std::size_t> poll([&] { return subscriber_->poll(1, MAXIMAL); });
    EXPECT_TRUE(poll.stillWaitingAfter(STILL_WAITING)) << "poll with the maximal time-out returned at once";
    publish(1);
    EXPECT_THROW(poll.get(ENDS_WITHIN, "poll did not end when its listener threw"), std::logic_error);
}

TEST_F(MaximalTimeoutTest, ReadDataEventsWithALimitWaitsForIt)
{
    Events events;
    BlockingCall<std::size_t> read([&] { return subscriber_->readDataEvents({}, events, 1, MAXIMAL); });
    EXPECT_TRUE(read.stillWaitingAfter(STILL_WAITING)) << "readDataEvents with the maximal time-out returned at once";
    publish(1);
    EXPECT_EQ(read.get(ENDS_WITHIN, "readDataEvents did not return when its one event arrived"), 1u);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->getData()->getAir_temperature(), 1);
}

TEST_F(MaximalTimeoutTest, ReadDataEventsWithoutALimitWaitsUntilSomethingEndsIt)
{
    // Without a limit the read runs to its deadline; a failing filter ends it.
    Events events;
    const auto filter = DataEventFilter<T>().setInstance(std::make_shared<Tripwire>());
    BlockingCall<std::size_t> read([&] { return subscriber_->readDataEvents(filter, events, 0, MAXIMAL); });
    EXPECT_TRUE(read.stillWaitingAfter(STILL_WAITING)) << "readDataEvents with the maximal time-out returned at once";
    publish(1);
    EXPECT_THROW(read.get(ENDS_WITHIN, "readDataEvents did not end when its filter threw"), std::logic_error);
}

TEST_F(MaximalTimeoutTest, ReadMostRecentSleepsForIt)
{
    // The time-out is a delay before the read that nothing cuts short: the
    // sleeping thread is left to the end of the process, and the subscriber
    // is closed by then.
    auto mrv = std::make_shared<Mrv>(uri_, QoSList{}, Properties{}, participant_);
    auto* sleeper = mrv.get();
    BlockingCall<std::vector<std::shared_ptr<T>>> read([sleeper] { return sleeper->readMostRecent(MAXIMAL); });
    const bool waiting = read.stillWaitingAfter(STILL_WAITING);
    EXPECT_TRUE(waiting) << "readMostRecent with the maximal time-out returned at once";
    if (waiting) read.abandon();
}

TEST_F(MaximalTimeoutTest, PublishTakesItAndWrites)
{
    // Only the sign of a publish time-out matters: the maximal one writes at once.
    publisher_->publish(*sample(*publisher_, 1), MAXIMAL);
    publisher_->publish(1.5, *sample(*publisher_, 2), MAXIMAL);
    std::vector<std::shared_ptr<T>> got;
    ASSERT_TRUE(eventually([&] {
        for (auto& s : subscriber_->read(0)) got.push_back(s);
        return got.size() == 2;
    }));
    EXPECT_EQ(got[1]->getAir_temperature(), 2);
}

}  // namespace
}  // namespace enginetest
