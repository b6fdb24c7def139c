// Register and unregister calls of the wql middleware stand-in while an event
// handler holds its poll thread: they hand the work over and return, and work
// that runs after its handler is gone leaves nothing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tarn/mox/WqlMox.hpp"
#include "tarn/mox/util/WqlFrames.hpp"
#include "tarn/mox/util/WqlUri.hpp"
#include "mox/testing/EndpointProbe.hpp"
#include "mox/testing/PollThreadHolder.hpp"
#include "mox/testing/WqlTestPorts.hpp"

namespace {

using namespace std::chrono_literals;
using tarn::mox::EventsHandler;
using tarn::mox::Uri;
using tarn::mox::WqlMox;
using tarn::mox::WqlMoxEvent;
namespace util = tarn::mox::util;

// Events received, kept apart from the handler so that they can be read after
// the handler is gone.
class EventLog {
public:
    void add(WqlMoxEvent event)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }
    bool waitFor(WqlMoxEvent event, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (auto e : events_) {
                if (e == event) return true;
            }
            return false;
        });
    }
    std::vector<WqlMoxEvent> events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<WqlMoxEvent> events_;
};

class Logging : public EventsHandler {
public:
    explicit Logging(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
    bool events(std::shared_ptr<zmq::socket_t>&, WqlMoxEvent event) override
    {
        log_->add(event);
        return true;
    }

private:
    std::shared_ptr<EventLog> log_;
};

std::string endpointOf(int port)
{
    return "tcp://127.0.0.1:" + std::to_string(port);
}

Uri uriOf(int port)
{
    return Uri("wql://127.0.0.1:" + std::to_string(port) + "/T");
}

TEST(WqlMoxRegistration, CallsReturnWhileAHandlerHoldsThePollThread)
{
    auto mox = std::make_shared<WqlMox>();
    const std::string topic = util::createFrame0(util::topicNameHash("T"));
    auto holder = std::make_shared<wqltest::PollThreadHolder>();
    mox->registerSubscriber(uriOf(wqltest::freePort()), topic, holder);
    ASSERT_TRUE(holder->waitEntered(5s)) << "the holding handler never ran";

    // Owners that give up and go before the poll thread comes to their
    // registrations, as an engine does after its registration wait.
    auto goneLog = std::make_shared<EventLog>();
    auto gonePublisher = std::make_shared<Logging>(goneLog);
    auto goneSubscriber = std::make_shared<Logging>(goneLog);
    const int gonePort = wqltest::freePort();
    const std::string goneEndpoint = endpointOf(gonePort);
    auto goneDealer = mox->createDealer();
    mox->registerPublisher(goneEndpoint, util::getSocketIdentity(*goneDealer), gonePublisher, {});
    mox->registerSubscriber(uriOf(gonePort), topic, goneSubscriber);
    gonePublisher.reset();
    goneSubscriber.reset();
    mox->unregisterPublisher(goneEndpoint, util::getSocketIdentity(*goneDealer), {});

    // An owner that stays.
    auto liveLog = std::make_shared<EventLog>();
    auto live = std::make_shared<Logging>(liveLog);
    const std::string liveEndpoint = endpointOf(wqltest::freePort());
    auto liveDealer = mox->createDealer();
    mox->registerPublisher(liveEndpoint, util::getSocketIdentity(*liveDealer), live, {});

    EXPECT_TRUE(holder->holding()) << "a register call waited for the poll thread";
    EXPECT_TRUE(liveLog->events().empty()) << "an event came while the poll thread was held";
    holder->release();

    ASSERT_TRUE(liveLog->waitFor(tarn::mox::REGISTERED, 5000ms));
    // The work of the owners that went ran before: none of it reached them,
    // and their endpoint is free again.
    EXPECT_TRUE(goneLog->events().empty());
    EXPECT_TRUE(wqltest::endpointFreeWithin(goneEndpoint, 2000ms)) << goneEndpoint;
    EXPECT_FALSE(wqltest::endpointFreeWithin(liveEndpoint, 0ms)) << liveEndpoint;

    mox->unregisterPublisher(liveEndpoint, util::getSocketIdentity(*liveDealer), live);
    EXPECT_TRUE(liveLog->waitFor(tarn::mox::UNREGISTERED, 5000ms));
    EXPECT_TRUE(wqltest::endpointFreeWithin(liveEndpoint, 2000ms)) << liveEndpoint;
}

}  // namespace
