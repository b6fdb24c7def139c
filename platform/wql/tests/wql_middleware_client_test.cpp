// Request/reply clients of the wql middleware stand-in against a plain ZeroMQ
// ROUTER on loopback: the client's messages reach the server unchanged, the
// replies come back on the receive socket, and the connection events follow
// the server's coming and going.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mox/MoxException.hpp"
#include "mox/testing/PollThreadHolder.hpp"
#include "mox/testing/WqlTestPorts.hpp"
#include "recording_handler.hpp"
#include "tarn/mox/WqlMox.hpp"
#include "tarn/mox/util/WqlFrames.hpp"

namespace {

using namespace std::chrono_literals;
using tarn::mox::MoxException;
using tarn::mox::Uri;
using tarn::mox::WqlMox;
using tarn::mox::WqlMoxEvent;
namespace util = tarn::mox::util;
using wqltest::PollThreadHolder;
using wqltest::RecordingHandler;
using Frames = RecordingHandler::Frames;

// A server as a bare ROUTER: a message as it arrives, identity first.
Frames receive(zmq::socket_t& router, std::chrono::milliseconds timeout = 5000ms)
{
    router.set(zmq::sockopt::rcvtimeo, static_cast<int>(timeout.count()));
    Frames frames;
    zmq::message_t frame;
    do {
        if (!router.recv(frame)) return frames;
        frames.push_back(frame.to_string());
    } while (frame.more());
    return frames;
}

void send(zmq::socket_t& socket, const Frames& frames)
{
    for (std::size_t i = 0; i < frames.size(); ++i) {
        socket.send(zmq::buffer(frames[i]), i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
    }
}

void sendFromDealer(zmq::socket_t& dealer, const Frames& frames)
{
    send(dealer, frames);
}

std::unique_ptr<zmq::socket_t> bindRouter(zmq::context_t& context, int port)
{
    auto router = std::make_unique<zmq::socket_t>(context, zmq::socket_type::router);
    router->set(zmq::sockopt::linger, 0);
    router->bind("tcp://127.0.0.1:" + std::to_string(port));
    return router;
}

Uri clientUri(int port)
{
    return Uri("wql.rr://127.0.0.1:" + std::to_string(port) + "/PsCmds");
}

TEST(WqlMoxClient, MessagesReachTheServerAndRepliesComeBack)
{
    const int port = wqltest::freePort();
    zmq::context_t serverContext;
    auto router = bindRouter(serverContext, port);

    auto mox = std::make_shared<WqlMox>();
    auto dealer = mox->createDealer();
    auto client = std::make_shared<RecordingHandler>(*mox);
    mox->registerClient(util::getSocketIdentity(*dealer), clientUri(port), client, {});
    ASSERT_TRUE(client->waitFor(tarn::mox::REGISTERED));
    ASSERT_NE(client->socket(), nullptr);
    ASSERT_TRUE(client->waitFor(tarn::mox::CONNECTED)) << "the server was there from the start";

    const Frames request{"topic", "header", "payload"};
    sendFromDealer(*dealer, request);
    const Frames received = receive(*router);
    ASSERT_EQ(received.size(), 4u) << "the ROUTER's peer identity, then the frames unchanged";
    EXPECT_EQ(Frames(received.begin() + 1, received.end()), request);

    send(*router, {received[0], "a", "", "c"});
    ASSERT_TRUE(client->waitForMessage());
    EXPECT_EQ(client->messages().front(), (Frames{"a", "", "c"}));

    EXPECT_TRUE(client->waitFor(tarn::mox::HEARTBEAT_REQUEST, 2500ms)) << "asked about once a second";

    mox->unregisterClient(util::getSocketIdentity(*dealer), client, client->socket());
    ASSERT_TRUE(client->waitFor(tarn::mox::UNREGISTERED));
    const std::size_t events = client->count();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(client->count(), events) << "nothing after UNREGISTERED, heartbeat requests neither";
    EXPECT_EQ(client->changes(), (std::vector<WqlMoxEvent>{tarn::mox::REGISTERED, tarn::mox::CONNECTED,
                                                           tarn::mox::POLLER_READABLE, tarn::mox::UNREGISTERED}));
    EXPECT_TRUE(client->allOnPollThread());
}

// The connection both sends and receives on the poll thread: a reply that
// arrives while requests go out must still be read, though sending may have
// taken the notification that announced it.
TEST(WqlMoxClient, RepliesArriveWhileRequestsAreSent)
{
    const int port = wqltest::freePort();
    zmq::context_t serverContext;
    auto router = bindRouter(serverContext, port);
    router->set(zmq::sockopt::sndhwm, 0);
    router->set(zmq::sockopt::rcvhwm, 0);
    constexpr int COUNT = 1000;
    std::thread echo([&] {
        for (int echoed = 0; echoed < COUNT;) {
            const Frames frames = receive(*router);
            if (frames.empty()) return;        // nothing for 5 s
            if (frames.size() != 4) continue;  // a heartbeat answer
            send(*router, frames);
            ++echoed;
        }
    });
    auto mox = std::make_shared<WqlMox>();
    auto dealer = mox->createDealer();
    dealer->set(zmq::sockopt::sndhwm, 0);
    auto client = std::make_shared<RecordingHandler>(*mox);
    mox->registerClient(util::getSocketIdentity(*dealer), clientUri(port), client, {});
    ASSERT_TRUE(client->waitFor(tarn::mox::CONNECTED));
    for (int i = 0; i < COUNT; ++i) sendFromDealer(*dealer, {"t", "h", std::to_string(i)});
    EXPECT_TRUE(client->waitFor(tarn::mox::POLLER_READABLE, 10000ms, COUNT))
        << client->messages().size() << " of " << COUNT << " replies read";
    echo.join();
    mox->unregisterClient(util::getSocketIdentity(*dealer), client, client->socket());
    EXPECT_TRUE(client->waitFor(tarn::mox::UNREGISTERED));
}

// The same, made certain: a request is waiting at the poll thread's router
// when a task holds the thread; the reply arrives during the task, after the
// round's poll(2); the request then forwarded in the same round takes the
// reply's notification with it.
TEST(WqlMoxClient, AReplyArrivingBeforeARequestGoesOutIsRead)
{
    const int port = wqltest::freePort();
    zmq::context_t serverContext;
    auto router = bindRouter(serverContext, port);
    auto mox = std::make_shared<WqlMox>();
    auto dealer = mox->createDealer();
    auto client = std::make_shared<RecordingHandler>(*mox);
    mox->registerClient(util::getSocketIdentity(*dealer), clientUri(port), client, {});
    ASSERT_TRUE(client->waitFor(tarn::mox::CONNECTED));
    sendFromDealer(*dealer, {"t", "h", "first"});
    const Frames first = receive(*router);
    ASSERT_EQ(first.size(), 4u);

    auto beforeDealer = mox->createDealer();
    auto duringDealer = mox->createDealer();
    auto before = std::make_shared<PollThreadHolder>();
    auto during = std::make_shared<PollThreadHolder>();
    mox->registerClient(util::getSocketIdentity(*beforeDealer), clientUri(port), before, {});
    ASSERT_TRUE(before->waitEntered(5s));
    // Both wait for the same round: the request and the task that holds it.
    sendFromDealer(*dealer, {"t", "h", "second"});
    mox->registerClient(util::getSocketIdentity(*duringDealer), clientUri(port), during, {});
    std::this_thread::sleep_for(50ms);
    before->release();
    ASSERT_TRUE(during->waitEntered(5s));
    send(*router, {first[0], "reply", "", "first"});
    std::this_thread::sleep_for(100ms);  // the reply is at the client's connection
    during->release();
    EXPECT_TRUE(client->waitForMessage(2000ms)) << "the reply waits for another to arrive";
}

TEST(WqlMoxClient, ConnectionEventsFollowTheServer)
{
    const int port = wqltest::freePort();
    auto mox = std::make_shared<WqlMox>();
    auto dealer = mox->createDealer();
    auto client = std::make_shared<RecordingHandler>(*mox);
    mox->registerClient(util::getSocketIdentity(*dealer), clientUri(port), client, {});
    ASSERT_TRUE(client->waitFor(tarn::mox::REGISTERED));
    EXPECT_FALSE(client->waitFor(tarn::mox::CONNECTED, 300ms)) << "no server yet";

    // Sent while the server is away: it waits for the server.
    sendFromDealer(*dealer, {"early", "h", "p"});
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        zmq::context_t serverContext;
        auto router = bindRouter(serverContext, port);
        ASSERT_TRUE(client->waitFor(tarn::mox::CONNECTED, 5000ms, round));
        if (round == 1) {
            const Frames received = receive(*router);
            ASSERT_EQ(received.size(), 4u);
            EXPECT_EQ(received[1], "early");
        }
        router->close();
        ASSERT_TRUE(client->waitFor(tarn::mox::DISCONNECTED, 3000ms, round)) << "a closed server is seen at once";
    }
    EXPECT_EQ(client->changes(),
              (std::vector<WqlMoxEvent>{tarn::mox::REGISTERED, tarn::mox::CONNECTED, tarn::mox::DISCONNECTED,
                                        tarn::mox::CONNECTED, tarn::mox::DISCONNECTED}));
    mox->unregisterClient(util::getSocketIdentity(*dealer), client, client->socket());
    EXPECT_TRUE(client->waitFor(tarn::mox::UNREGISTERED));
}

// Unregistering a connected client closes its connection, whose last events
// (here: its server going at the same moment) must not reach a monitor that
// nobody reads: ZeroMQ's I/O thread would block on it, and with it every
// socket of the instance.
TEST(WqlMoxClient, UnregisteringClientsWhileTheirServerGoesLeavesTheInstanceWorking)
{
    auto mox = std::make_shared<WqlMox>();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const int port = wqltest::freePort();
        zmq::context_t serverContext;
        auto router = bindRouter(serverContext, port);
        std::vector<std::unique_ptr<zmq::socket_t>> dealers;
        std::vector<std::shared_ptr<RecordingHandler>> clients;
        for (int i = 0; i < 20; ++i) {
            dealers.push_back(mox->createDealer());
            clients.push_back(std::make_shared<RecordingHandler>(*mox));
            mox->registerClient(util::getSocketIdentity(*dealers.back()), clientUri(port), clients.back(), {});
        }
        for (auto& client : clients) ASSERT_TRUE(client->waitFor(tarn::mox::CONNECTED)) << "the instance stopped";
        for (std::size_t i = 0; i < clients.size(); ++i) {
            mox->unregisterClient(util::getSocketIdentity(*dealers[i]), clients[i], clients[i]->socket());
            if (i == clients.size() / 2) router->close();
        }
        for (auto& client : clients) ASSERT_TRUE(client->waitFor(tarn::mox::UNREGISTERED)) << "the instance stopped";
    }
}

TEST(WqlMoxClient, UnusableUrisAreRefused)
{
    auto mox = std::make_shared<WqlMox>();
    auto dealer = mox->createDealer();
    auto client = std::make_shared<RecordingHandler>(*mox);
    for (const char* text : {"wql://127.0.0.1:5700/PsCmds", "wql.rr://*:5700/PsCmds", "wql.rr://127.0.0.1:5700/",
                             "wql.rr://127.0.0.1/PsCmds"}) {
        EXPECT_THROW(mox->registerClient(util::getSocketIdentity(*dealer), Uri(text), client, {}), MoxException)
            << text;
    }
    EXPECT_FALSE(client->waitFor(tarn::mox::REGISTERED, 100ms));
}

// Accepted connections, and those that ended, as the server's monitor tells.
class ServerConnections {
public:
    ServerConnections(zmq::context_t& context, zmq::socket_t& router) : monitor_(context, zmq::socket_type::pair)
    {
        const std::string endpoint =
            "inproc://server-monitor-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
        if (zmq_socket_monitor(router.handle(), endpoint.c_str(), ZMQ_EVENT_ACCEPTED | ZMQ_EVENT_DISCONNECTED) != 0) {
            throw zmq::error_t();
        }
        monitor_.connect(endpoint);
    }

    // Waits for the next event of the server's connections, 0 when none came.
    int next(std::chrono::milliseconds timeout)
    {
        monitor_.set(zmq::sockopt::rcvtimeo, static_cast<int>(timeout.count()));
        zmq::message_t event;
        if (!monitor_.recv(event)) return 0;
        std::uint16_t id = 0;
        std::memcpy(&id, event.data(), sizeof id);
        zmq::message_t address;
        if (event.more()) (void)monitor_.recv(address);
        return id;
    }

private:
    zmq::socket_t monitor_;
};

// A client that is gone before the poll thread hands it its sockets leaves no
// connection behind.
TEST(WqlMoxClient, RegistrationAfterTheClientIsGoneClosesItsConnection)
{
    const int port = wqltest::freePort();
    zmq::context_t serverContext;
    auto router = bindRouter(serverContext, port);
    ServerConnections connections(serverContext, *router);

    auto mox = std::make_shared<WqlMox>();
    auto holderDealer = mox->createDealer();
    auto holder = std::make_shared<PollThreadHolder>();
    mox->registerClient(util::getSocketIdentity(*holderDealer), clientUri(port), holder, {});
    ASSERT_TRUE(holder->waitEntered(5s));
    ASSERT_EQ(connections.next(5s), ZMQ_EVENT_ACCEPTED);

    auto dealer = mox->createDealer();
    {
        auto gone = std::make_shared<RecordingHandler>(*mox);
        mox->registerClient(util::getSocketIdentity(*dealer), clientUri(port), gone, {});
        ASSERT_EQ(connections.next(5s), ZMQ_EVENT_ACCEPTED) << "connects before the poll thread takes over";
    }
    holder->release();
    EXPECT_EQ(connections.next(5s), ZMQ_EVENT_DISCONNECTED) << "closed once its registration found it gone";
    EXPECT_EQ(connections.next(300ms), 0) << "the other client stays connected";
}

}  // namespace
