// PsCmds PowerOn over wql request/reply: the command clients (entry points
// loaded by name, engine, middleware stand-in) against a raw ZeroMQ
// DEALER/ROUTER pair carrying the same frames, in the same run, each against
// the same kind of server: a ROUTER on a thread of its own that answers every
// request at once with a prepared reply.
//
//   round trip:  one synchronous call after the other;
//   pipelined:   1,000 asynchronous calls in flight, then every result taken.
//
// The raw client does the work a client must: it builds and encodes the
// request and its header for every call, and decodes every reply.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <zmq.hpp>

#include "Brelif.pb.h"
#include "brelif/PsCmds.hpp"
#include "brelif/MoxTypeTraits.hpp"
#include "mox/testing/WqlTestPorts.hpp"
#include "tarn/mox/WqlMox.hpp"
#include "tarn/mox/WqlRrFactory.hpp"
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

// Answers every request with the same PowerOn result, under its request id.
class Server {
public:
    Server() : port_(wqltest::freePort())
    {
        pb::PsCmds_Reply reply;
        reply.mutable_header()->set_code(tarn::mox::wql::rr::COMPLETED);
        reply.mutable_data()->mutable_poweron()->set_retval("powered");
        reply_ = reply.SerializeAsString();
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
    std::string reply_;
    zmq::context_t context_;
    zmq::socket_t router_{context_, zmq::socket_type::router};
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// ---------------------------------------------------------------- binding

Uri uriOf(const Server& server)
{
    return Uri("wql.rr://127.0.0.1:" + std::to_string(server.port()) + "/PsCmds");
}

void BM_ClientRoundTrip(benchmark::State& state)
{
    Server server;
    auto mox = std::make_shared<WqlMox>();
    auto client = tarn::mox::WqlRrFactory<brelif::PsCmdsSync>::createClient(mox, uriOf(server));
    client->asyncConnect().wait_for(boost::chrono::seconds(5));
    for (auto _ : state) {
        if (client->PowerOn() != "powered") state.SkipWithError("wrong result");
    }
}

void BM_ClientPipelined(benchmark::State& state)
{
    Server server;
    auto mox = std::make_shared<WqlMox>();
    auto client = tarn::mox::WqlRrFactory<brelif::PsCmdsAsync>::createClient(mox, uriOf(server));
    client->asyncConnect().wait_for(boost::chrono::seconds(5));
    std::vector<tarn::mox::future<std::string>> calls;
    calls.reserve(IN_FLIGHT);
    for (auto _ : state) {
        calls.clear();
        for (int i = 0; i < IN_FLIGHT; ++i) calls.push_back(client->PowerOn());
        for (auto& call : calls) {
            if (call.get() != "powered") state.SkipWithError("wrong result");
        }
    }
    state.SetItemsProcessed(state.iterations() * IN_FLIGHT);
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

    void send()
    {
        pb::PsCmds_Request request;
        request.mutable_header();
        request.mutable_data()->mutable_poweron();
        tarn::mox::wql::rr::WqlHeader header;
        header.set_sampleseq(next_++);
        header.set_typehash(PS_CMDS_HASH);
        const std::string headerBytes = header.SerializeAsString();
        zmq::message_t payload(request.ByteSizeLong());
        request.SerializeWithCachedSizesToArray(static_cast<std::uint8_t*>(payload.data()));
        dealer_.send(zmq::buffer(topic_), zmq::send_flags::sndmore);
        dealer_.send(zmq::buffer(headerBytes), zmq::send_flags::sndmore);
        dealer_.send(payload, zmq::send_flags::none);
    }

    std::string receive()
    {
        zmq::message_t topic, header, reply;
        (void)dealer_.recv(topic);
        (void)dealer_.recv(header);
        (void)dealer_.recv(reply);
        tarn::mox::wql::rr::WqlHeader h;
        h.ParseFromArray(header.data(), static_cast<int>(header.size()));
        pb::PsCmds_Reply r;
        r.ParseFromArray(reply.data(), static_cast<int>(reply.size()));
        return r.data().poweron().retval();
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
    for (auto _ : state) {
        client.send();
        if (client.receive() != "powered") state.SkipWithError("wrong result");
    }
}

void BM_RawPipelined(benchmark::State& state)
{
    Server server;
    RawClient client(server);
    for (auto _ : state) {
        for (int i = 0; i < IN_FLIGHT; ++i) client.send();
        for (int i = 0; i < IN_FLIGHT; ++i) {
            if (client.receive() != "powered") state.SkipWithError("wrong result");
        }
    }
    state.SetItemsProcessed(state.iterations() * IN_FLIGHT);
}

}  // namespace

BENCHMARK(BM_ClientRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientPipelined)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPipelined)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
