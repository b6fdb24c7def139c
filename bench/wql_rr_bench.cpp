// PsCmds PowerOn over wql request/reply, in the same run:
//
//   Client*      the command clients (entry points loaded by name, engine,
//                middleware stand-in) against a ROUTER on a thread of its own
//                that answers every request at once with a prepared reply;
//   Binding*     the command clients against the command server (a service
//                registered through the middleware's server by name, its
//                adapter, the server's thread and pool);
//   Middleware*  the middleware stand-in's sockets and threads alone, no
//                client engine and no adapter: a handler registered with
//                WqlMox::registerClient, and an entity of the wql server that
//                answers every request with a prepared reply;
//   ServerBinding*  that middleware-only client against the command server:
//                what the server's adapter costs;
//   Raw*         a raw ZeroMQ DEALER/ROUTER pair carrying the same frames.
//
//   round trip:  one synchronous call after the other;
//   pipelined:   1,000 asynchronous calls in flight, then every result taken.
//
// The raw and middleware-only clients do the work a client must: they build
// and encode the request and its header for every call, and decode every reply.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <zmq.hpp>

#include "Brelif.pb.h"
#include "brelif/PsCmds.hpp"
#include "brelif/MoxTypeTraits.hpp"
#include "mox/testing/WqlTestPorts.hpp"
#include "tarn/mox/EventsHandler.hpp"
#include "tarn/mox/WqlMox.hpp"
#include "tarn/mox/WqlRrFactory.hpp"
#include "tarn/mox/rr/WqlServer.hpp"
#include "tarn/mox/util/WqlFrames.hpp"
#include "tarn/mox/util/WqlUri.hpp"
#include "wql.pb.h"

namespace {

using namespace std::chrono_literals;
using tarn::mox::Uri;
using tarn::mox::WqlMox;
namespace pb = generated::wql::brelif;

constexpr int IN_FLIGHT = 1000;
constexpr std::uint32_t PS_CMDS_HASH = 0xa6fcbde4u;

std::string topicFrame()
{
    return tarn::mox::util::createFrame0(tarn::mox::util::topicNameHash("PsCmds"));
}

Uri serverUri(int port)
{
    return Uri("wql.rr://127.0.0.1:" + std::to_string(port));
}

Uri serviceUri(int port)
{
    return Uri("wql.rr://127.0.0.1:" + std::to_string(port) + "/PsCmds");
}

// The PowerOn result every server here gives.
std::string poweredReply()
{
    pb::PsCmds_Reply reply;
    reply.mutable_header()->set_code(tarn::mox::wql::rr::COMPLETED);
    reply.mutable_data()->mutable_poweron()->set_retval("powered");
    return reply.SerializeAsString();
}

// Builds and encodes a PowerOn request and its header, and sends them after
// the topic frame, as a client must for every call.
void sendPowerOn(zmq::socket_t& dealer, const std::string& topic, std::uint32_t sequence)
{
    pb::PsCmds_Request request;
    request.mutable_header();
    request.mutable_data()->mutable_poweron();
    tarn::mox::wql::rr::WqlHeader header;
    header.set_sampleseq(sequence);
    header.set_typehash(PS_CMDS_HASH);
    const std::string headerBytes = header.SerializeAsString();
    zmq::message_t payload(request.ByteSizeLong());
    request.SerializeWithCachedSizesToArray(static_cast<std::uint8_t*>(payload.data()));
    dealer.send(zmq::buffer(topic), zmq::send_flags::sndmore);
    dealer.send(zmq::buffer(headerBytes), zmq::send_flags::sndmore);
    dealer.send(payload, zmq::send_flags::none);
}

// Decodes a reply's header and payload; true when it is the PowerOn result.
bool isPowered(const void* header, std::size_t headerSize, const void* reply, std::size_t replySize)
{
    tarn::mox::wql::rr::WqlHeader h;
    h.ParseFromArray(header, static_cast<int>(headerSize));
    pb::PsCmds_Reply r;
    r.ParseFromArray(reply, static_cast<int>(replySize));
    return r.data().poweron().retval() == "powered";
}

// The measured loops, once for every kind of client: a synchronous call after
// the other, or IN_FLIGHT calls in flight and then every result taken.

void callRoundTrips(benchmark::State& state, brelif::PsCmdsSync& client)
{
    for (auto _ : state) {
        if (client.PowerOn() != "powered") state.SkipWithError("wrong result");
    }
}

void callPipelined(benchmark::State& state, brelif::PsCmdsAsync& client)
{
    std::vector<tarn::mox::future<std::string>> calls;
    calls.reserve(IN_FLIGHT);
    for (auto _ : state) {
        calls.clear();
        for (int i = 0; i < IN_FLIGHT; ++i) calls.push_back(client.PowerOn());
        for (auto& call : calls) {
            if (call.get() != "powered") state.SkipWithError("wrong result");
        }
    }
    state.SetItemsProcessed(state.iterations() * IN_FLIGHT);
}

// A client of frames: send() puts one request on the wire, await(n) is true
// once n replies have come, each the PowerOn result.
template <typename FrameClient>
void frameRoundTrips(benchmark::State& state, FrameClient& client)
{
    for (auto _ : state) {
        client.send();
        if (!client.await(1)) state.SkipWithError("no reply, or a wrong one");
    }
}

template <typename FrameClient>
void framePipelined(benchmark::State& state, FrameClient& client)
{
    for (auto _ : state) {
        for (int i = 0; i < IN_FLIGHT; ++i) client.send();
        if (!client.await(IN_FLIGHT)) state.SkipWithError("replies lost, or wrong ones");
    }
    state.SetItemsProcessed(state.iterations() * IN_FLIGHT);
}

template <typename Client>
auto connectedClient(const std::shared_ptr<WqlMox>& mox, const Uri& uri)
{
    auto client = tarn::mox::WqlRrFactory<Client>::createClient(mox, uri);
    client->asyncConnect().wait_for(boost::chrono::seconds(5));
    return client;
}

// Answers every request with the same PowerOn result, under its request id.
class Server {
public:
    Server() : port_(wqltest::freePort()), reply_(poweredReply())
    {
        router_.set(zmq::sockopt::linger, 0);
        router_.set(zmq::sockopt::sndhwm, 0);
        router_.set(zmq::sockopt::rcvhwm, 0);
        router_.set(zmq::sockopt::rcvtimeo, 50);
        router_.bind("tcp://127.0.0.1:" + std::to_string(port_));
        thread_ = std::thread([this] { run(); });
    }
    ~Server()
    {
        running_ = false;
        thread_.join();
    }

    int port() const { return port_; }

private:
    void run()
    {
        zmq::message_t peer, topic, header, request, extra;
        tarn::mox::wql::rr::WqlHeader in;
        while (running_) {
            if (!router_.recv(peer)) continue;
            if (!router_.recv(topic) || !topic.more() || !router_.recv(header)) continue;
            if (!header.more()) continue;  // a heartbeat answer
            (void)router_.recv(request);
            while (request.more() && router_.recv(extra)) {
            }
            in.ParseFromArray(header.data(), static_cast<int>(header.size()));
            tarn::mox::wql::rr::WqlHeader out;
            out.set_sampleseq(in.sampleseq());
            router_.send(peer, zmq::send_flags::sndmore);
            router_.send(topic, zmq::send_flags::sndmore);
            router_.send(zmq::buffer(out.SerializeAsString()), zmq::send_flags::sndmore);
            router_.send(zmq::buffer(reply_), zmq::send_flags::none);
        }
    }

    const int port_;
    const std::string reply_;
    zmq::context_t context_;
    zmq::socket_t router_{context_, zmq::socket_type::router};
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// ---------------------------------------------------------------- binding

void BM_ClientRoundTrip(benchmark::State& state)
{
    Server server;
    auto mox = std::make_shared<WqlMox>();
    callRoundTrips(state, *connectedClient<brelif::PsCmdsSync>(mox, serviceUri(server.port())));
}

void BM_ClientPipelined(benchmark::State& state)
{
    Server server;
    auto mox = std::make_shared<WqlMox>();
    callPipelined(state, *connectedClient<brelif::PsCmdsAsync>(mox, serviceUri(server.port())));
}

// ---------------------------------------------------------------- raw ZeroMQ

// The frames a client sends and reads, on a bare DEALER used by the caller.
class RawClient {
public:
    explicit RawClient(const Server& server) : topic_(topicFrame())
    {
        dealer_.set(zmq::sockopt::linger, 0);
        dealer_.set(zmq::sockopt::sndhwm, 0);
        dealer_.set(zmq::sockopt::rcvhwm, 0);
        dealer_.connect("tcp://127.0.0.1:" + std::to_string(server.port()));
    }

    void send() { sendPowerOn(dealer_, topic_, next_++); }

    // Reads `count` replies in the caller's thread.
    bool await(int count)
    {
        bool powered = true;
        zmq::message_t topic, header, reply;
        for (int i = 0; i < count; ++i) {
            (void)dealer_.recv(topic);
            (void)dealer_.recv(header);
            (void)dealer_.recv(reply);
            powered = isPowered(header.data(), header.size(), reply.data(), reply.size()) && powered;
        }
        return powered;
    }

private:
    const std::string topic_;
    zmq::context_t context_;
    zmq::socket_t dealer_{context_, zmq::socket_type::dealer};
    std::uint32_t next_ = 0;
};

void BM_RawRoundTrip(benchmark::State& state)
{
    Server server;
    RawClient client(server);
    frameRoundTrips(state, client);
}

void BM_RawPipelined(benchmark::State& state)
{
    Server server;
    RawClient client(server);
    framePipelined(state, client);
}

// ---------------------------------------------------------------- client and server bindings

#define BENCH_READY(M) \
    tarn::mox::future<std::string> M() override \
    { \
        return tarn::mox::future<std::string>(boost::make_ready_future(std::string("powered"))); \
    }
#define BENCH_READY_ARG(M, P) \
    tarn::mox::future<std::string> M(P) override \
    { \
        return tarn::mox::future<std::string>(boost::make_ready_future(std::string("powered"))); \
    }

// Answers every command at once.
struct PoweredService : brelif::AsyncPsCmds {
    BENCH_READY(PowerOn)
    BENCH_READY(PowerOff)
    BENCH_READY_ARG(SetMirrorPosition, const std::shared_ptr<brelif::PsPositionSetPointsSv>&)
    BENCH_READY(EnableFunction)
    BENCH_READY(Stop)
    BENCH_READY(DisableFunction)
    BENCH_READY(InitFunction)
    BENCH_READY_ARG(SetActuationMode, brelif::ActuationMode)
    BENCH_READY(DegradedModeOn)
    BENCH_READY(DegradedModeOff)
    BENCH_READY_ARG(SetLegPosition, const std::shared_ptr<brelif::PsPositionSetPointsSv>&)
    BENCH_READY(GetStateFunction)
    BENCH_READY(InitLinearEncoders)
};

struct Served {
    const int port = wqltest::freePort();
    std::shared_ptr<WqlMox> mox = std::make_shared<WqlMox>();
    std::shared_ptr<tarn::mox::rr::Server> server = mox->createServer(serverUri(port));

    Served()
    {
        using Traits = tarn::mox::MoxTypeTraits<brelif::AsyncPsCmds, false>;
        server->registerService("PsCmds", std::make_shared<PoweredService>(), Traits::libraryName, Traits::name);
    }
};

void BM_BindingRoundTrip(benchmark::State& state)
{
    Served served;
    callRoundTrips(state, *connectedClient<brelif::PsCmdsSync>(served.mox, serviceUri(served.port)));
}

void BM_BindingPipelined(benchmark::State& state)
{
    Served served;
    callPipelined(state, *connectedClient<brelif::PsCmdsAsync>(served.mox, serviceUri(served.port)));
}

// ---------------------------------------------------------------- middleware only

// An entity of the wql server that answers every request with a prepared
// reply, as the raw server does: no adapter, no service.
class PreparedReplies : public tarn::mox::rr::WqlRrEntity {
public:
    explicit PreparedReplies(tarn::mox::rr::WqlServer& server) : server_(server), reply_(poweredReply()) {}
    void processRequest(zmq::socket_t& socket, const std::string& route1, const std::string& route2,
                        const std::string& route3, const tarn::mox::wql::rr::WqlHeader&) override
    {
        server_.sendReply(socket, route1, route2, route3, reply_);
    }

private:
    tarn::mox::rr::WqlServer& server_;
    const std::string reply_;
};

// A client on the middleware's own client links: the caller sends on its
// dealer, the poll thread reads and decodes each reply and counts it.
class MiddlewareClient : public tarn::mox::EventsHandler, public std::enable_shared_from_this<MiddlewareClient> {
public:
    MiddlewareClient(const std::shared_ptr<WqlMox>& mox, int port) : mox_(mox), topic_(topicFrame())
    {
        dealer_ = mox_->createDealer();
        uri_ = std::make_unique<Uri>(serviceUri(port));
    }
    ~MiddlewareClient() override
    {
        if (socket_) mox_->unregisterClient(tarn::mox::util::getSocketIdentity(*dealer_), {}, socket_);
    }

    void start()
    {
        mox_->registerClient(tarn::mox::util::getSocketIdentity(*dealer_), *uri_, weak_from_this(), {});
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [this] { return connected_; });
    }

    void send() { sendPowerOn(*dealer_, topic_, next_++); }

    // Waits until `count` replies have come since the last call; the poll
    // thread wakes the caller only then.
    bool await(int count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        awaited_ = count;
        const bool arrived = changed_.wait_for(lock, std::chrono::seconds(10), [&] { return received_ >= count; });
        received_ -= count;
        awaited_ = 0;
        return arrived;
    }

    bool events(std::shared_ptr<zmq::socket_t>& socket, tarn::mox::WqlMoxEvent event) override
    {
        if (event == tarn::mox::REGISTERED) {
            socket_ = socket;
        } else if (event == tarn::mox::CONNECTED) {
            std::lock_guard<std::mutex> lock(mutex_);
            connected_ = true;
            changed_.notify_all();
        } else if (event == tarn::mox::POLLER_READABLE) {
            // One message per event, read as the middleware expects its
            // handlers to read (it counts the frames they take).
            const std::string topic = tarn::mox::util::readFrame(*socket);
            const std::string header = tarn::mox::util::readFrame(*socket);
            const std::string reply = tarn::mox::util::readFrame(*socket);
            const int read = isPowered(header.data(), header.size(), reply.data(), reply.size());
            std::lock_guard<std::mutex> lock(mutex_);
            received_ += read;
            if (awaited_ > 0 && received_ >= awaited_) changed_.notify_all();
        }
        return true;
    }

private:
    std::shared_ptr<WqlMox> mox_;
    const std::string topic_;
    std::unique_ptr<Uri> uri_;
    std::unique_ptr<zmq::socket_t> dealer_;
    std::shared_ptr<zmq::socket_t> socket_;
    std::uint32_t next_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool connected_ = false;
    int received_ = 0;
    int awaited_ = 0;
};

struct MiddlewareOnly {
    const int port = wqltest::freePort();
    std::shared_ptr<WqlMox> mox = std::make_shared<WqlMox>();
    std::shared_ptr<tarn::mox::rr::WqlServer> server =
        std::dynamic_pointer_cast<tarn::mox::rr::WqlServer>(mox->createServer(serverUri(port)));
    std::shared_ptr<MiddlewareClient> client = std::make_shared<MiddlewareClient>(mox, port);

    MiddlewareOnly()
    {
        std::shared_ptr<tarn::mox::rr::WqlRrEntity> entity = std::make_shared<PreparedReplies>(*server);
        server->registerService("PsCmds", entity);
        client->start();
    }
};

void BM_MiddlewareRoundTrip(benchmark::State& state)
{
    MiddlewareOnly m;
    frameRoundTrips(state, *m.client);
}

void BM_MiddlewarePipelined(benchmark::State& state)
{
    MiddlewareOnly m;
    framePipelined(state, *m.client);
}

// The server binding alone: the middleware-only client against the command
// server, so that the difference to Middleware* is the adapter's.
void BM_ServerBindingRoundTrip(benchmark::State& state)
{
    Served served;
    auto client = std::make_shared<MiddlewareClient>(served.mox, served.port);
    client->start();
    frameRoundTrips(state, *client);
}

void BM_ServerBindingPipelined(benchmark::State& state)
{
    Served served;
    auto client = std::make_shared<MiddlewareClient>(served.mox, served.port);
    client->start();
    framePipelined(state, *client);
}

}  // namespace

BENCHMARK(BM_ServerBindingRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerBindingPipelined)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BindingRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MiddlewareRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BindingPipelined)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MiddlewarePipelined)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientPipelined)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPipelined)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
