// The wql engine while a subscription callback holds the middleware's poll
// thread: creating a publisher fails after the registration wait instead of
// waiting for the callback, and leaves nothing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "mox/MoxException.hpp"
#include "mox/testing/EndpointProbe.hpp"
#include "mox/testing/PollThreadGate.hpp"
#include "wql_engine_fixture.hpp"

namespace {

using namespace wqltest;
using tarn::mox::MoxException;
using Clock = std::chrono::steady_clock;

Uri uriOf(int port)
{
    return Uri("wql://127.0.0.1:" + std::to_string(port) + "/PsStatusSv");
}

TEST(WqlEngineBusyPollThread, PublisherCreationFailsAfterTheRegistrationWait)
{
    WqlLogCapture log;
    auto mox = std::make_shared<WqlMox>();
    const Uri uri = uriOf(freePort());
    auto subscriber = makeSubscriber(uri, mox);
    auto publisher = makePublisher(uri, mox);
    waitJoined(*subscriber, [&] { publisher->publish(*sample(0), 100ms); });

    PollThreadGate gate;
    auto holding = subscriber->subscribeAsync(
        {}, [&](tarn::mox::ps::Subscriber<T>&, const tarn::mox::ps::DataEvent<T>&) { gate.hold(7000ms); });
    publisher->publish(*sample(1), 100ms);
    ASSERT_TRUE(gate.waitEntered(5000ms)) << "the callback never ran";

    const int otherPort = freePort();
    const auto start = Clock::now();
    try {
        makePublisher(uriOf(otherPort), mox);
        FAIL() << "registered while the poll thread was held";
    } catch (const MoxException& e) {
        EXPECT_STREQ(e.what(), "WqlPublisher did not receive registered event");
    }
    EXPECT_GE(Clock::now() - start, 5000ms);
    EXPECT_TRUE(gate.holding()) << "the creation waited for the callback";
    EXPECT_EQ(log.count(log4cplus::ERROR_LOG_LEVEL, "WqlPublisher did not receive registered event"), 1u);
    gate.release();
    holding.reset();

    // The late registration and the withdrawal of the destroyed publisher have
    // run since: its endpoint is free for another process, then usable again here.
    const std::string otherEndpoint = "tcp://127.0.0.1:" + std::to_string(otherPort);
    EXPECT_TRUE(endpointFreeWithin(otherEndpoint, 2000ms)) << otherEndpoint;
    auto again = makePublisher(uriOf(otherPort), mox);
    auto againSubscriber = makeSubscriber(uriOf(otherPort), mox);
    waitJoined(*againSubscriber, [&] { again->publish(*sample(2), 100ms); });

    // ... and nothing holds the middleware's shutdown.
    again.reset();
    againSubscriber.reset();
    publisher.reset();
    subscriber.reset();
    std::promise<void> shutDown;
    auto finished = shutDown.get_future();
    std::thread([last = std::move(mox), done = std::move(shutDown)]() mutable {
        last.reset();
        done.set_value();
    }).detach();
    ASSERT_EQ(finished.wait_for(2000ms), std::future_status::ready) << "the middleware did not shut down";
}

}  // namespace
