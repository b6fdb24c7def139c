#pragma once
// A command server scripted by the test, on plain ZeroMQ sockets: a ROUTER
// bound on a free loopback port that answers as it is told (late, twice, with
// any completion code, another protocol version, malformed frames, or never).
// Driven from the test's thread with next()/send(), or from a thread of its
// own with serve(), while which only that thread uses the socket.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/message.h>
#include <zmq.hpp>

#include "mox/testing/WqlTestPorts.hpp"
#include "tarn/mox/Uri.hpp"
#include "tarn/mox/WqlMox.hpp"
#include "tarn/mox/util/WqlFrames.hpp"
#include "tarn/mox/util/WqlUri.hpp"
#include "wql.pb.h"

namespace rrtest {

using namespace std::chrono_literals;
using Frames = std::vector<std::string>;

// A message from a client: the ROUTER's peer identity, then its frames.
struct Received {
    std::string peer;
    Frames frames;

    tarn::mox::wql::rr::WqlHeader header() const
    {
        tarn::mox::wql::rr::WqlHeader h;
        if (frames.size() > 1) h.ParseFromString(frames[1]);
        return h;
    }
    std::uint32_t id() const { return header().sampleseq(); }
    // A heartbeat answer: the topic frame and an empty header, nothing more.
    bool heartbeat() const { return frames.size() == 2 && frames[1].empty(); }
    template <typename M>
    M payload() const
    {
        M m;
        if (frames.size() > 2) m.ParseFromString(frames[2]);
        return m;
    }
};

class ScriptedServer {
public:
    // Bound at once unless `bound` is false (open() binds).
    explicit ScriptedServer(int port = wqltest::freePort(), bool bound = true) : port_(port)
    {
        if (bound) open();
    }
    ~ScriptedServer() { close(); }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return port_; }
    tarn::mox::Uri uri(const std::string& service = "PsCmds") const
    {
        return tarn::mox::Uri("wql.rr://127.0.0.1:" + std::to_string(port_) + "/" + service);
    }

    // The next message that is not a heartbeat answer, if one comes in time.
    std::optional<Received> next(std::chrono::milliseconds timeout = 5000ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            auto message = receive(std::max(left, 0ms));
            if (!message) return std::nullopt;
            if (!message->heartbeat()) return message;
            std::lock_guard<std::mutex> lock(mutex_);
            heartbeats_.push_back(*message);
        }
    }

    // Heartbeat answers seen by next() so far.
    std::vector<Received> heartbeats()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return heartbeats_;
    }

    void send(const std::string& peer, const Frames& frames)
    {
        router_->send(zmq::buffer(peer), zmq::send_flags::sndmore);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            router_->send(zmq::buffer(frames[i]),
                          i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
        }
    }

    // The reply frames for request `id`: topic frame, header and `reply`.
    static Frames replyFrames(std::uint32_t id, const std::string& reply,
                              std::uint32_t version = tarn::mox::WqlMox::WQL_VERSION)
    {
        std::string topic = tarn::mox::util::createFrame0(tarn::mox::util::topicNameHash("PsCmds"));
        for (int i = 0; i < 4; ++i) topic[4 + i] = static_cast<char>(version >> (24 - 8 * i));
        tarn::mox::wql::rr::WqlHeader header;
        header.set_sampleseq(id);
        return {topic, header.SerializeAsString(), reply};
    }

    void answer(const Received& request, const google::protobuf::Message& reply)
    {
        send(request.peer, replyFrames(request.id(), reply.SerializePartialAsString()));
    }

    // Serves on a thread of its own until stop(): `reply` gives the reply frame
    // of each request, none for no answer.
    void serve(std::function<std::optional<std::string>(const Received&)> reply)
    {
        serving_ = true;
        thread_ = std::thread([this, reply] {
            while (serving_) {
                auto request = next(50ms);
                if (!request) continue;
                if (auto frame = reply(*request)) send(request->peer, replyFrames(request->id(), *frame));
            }
        });
    }

    // Ends serve(); the socket stays open.
    void stop()
    {
        serving_ = false;
        if (thread_.joinable()) thread_.join();
    }

    // Closes the socket, as a server going away, and lets go of its port
    // before it returns; open() binds again.
    void close()
    {
        stop();
        router_.reset();
        context_.reset();
    }
    void open()
    {
        context_ = std::make_unique<zmq::context_t>();
        router_ = std::make_unique<zmq::socket_t>(*context_, zmq::socket_type::router);
        router_->set(zmq::sockopt::linger, 0);
        router_->bind("tcp://127.0.0.1:" + std::to_string(port_));
    }

private:
    std::optional<Received> receive(std::chrono::milliseconds timeout)
    {
        router_->set(zmq::sockopt::rcvtimeo, static_cast<int>(timeout.count()));
        zmq::message_t frame;
        if (!router_->recv(frame)) return std::nullopt;
        Received message{frame.to_string(), {}};
        while (frame.more() && router_->recv(frame)) message.frames.push_back(frame.to_string());
        return message;
    }

    const int port_;
    std::unique_ptr<zmq::context_t> context_;
    std::unique_ptr<zmq::socket_t> router_;
    std::mutex mutex_;
    std::vector<Received> heartbeats_;
    std::atomic<bool> serving_{false};
    std::thread thread_;
};

}  // namespace rrtest
