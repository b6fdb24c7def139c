#pragma once
// A command client scripted by the test, on a plain ZeroMQ DEALER: it sends
// whatever frames it is told to a server and reads back the raw reply frames.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <google/protobuf/message.h>
#include <zmq.hpp>

#include "tarn/mox/util/WqlFrames.hpp"
#include "tarn/mox/util/WqlUri.hpp"
#include "wql.pb.h"

namespace rrtest {

using namespace std::chrono_literals;

class ScriptedClient {
public:
    using Frames = std::vector<std::string>;

    explicit ScriptedClient(int port)
    {
        dealer_.set(zmq::sockopt::linger, 0);
        dealer_.connect("tcp://127.0.0.1:" + std::to_string(port));
    }

    static std::string topic(const std::string& service)
    {
        return tarn::mox::util::createFrame0(tarn::mox::util::topicNameHash(service));
    }

    // A middleware header: request id, and type hash and trace context when given.
    static std::string header(std::uint32_t id, std::optional<std::uint32_t> typeHash,
                              const std::string* traceContext = nullptr)
    {
        tarn::mox::wql::rr::WqlHeader h;
        h.set_sampleseq(id);
        if (typeHash) h.set_typehash(*typeHash);
        if (traceContext != nullptr) h.set_tracecontext(*traceContext);
        return h.SerializeAsString();
    }

    void send(const Frames& frames)
    {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            dealer_.send(zmq::buffer(frames[i]),
                         i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
        }
    }

    // The next message, if one comes in time.
    std::optional<Frames> receive(std::chrono::milliseconds timeout = 5000ms)
    {
        dealer_.set(zmq::sockopt::rcvtimeo, static_cast<int>(timeout.count()));
        zmq::message_t frame;
        if (!dealer_.recv(frame)) return std::nullopt;
        Frames frames{frame.to_string()};
        while (frame.more() && dealer_.recv(frame)) frames.push_back(frame.to_string());
        return frames;
    }

private:
    zmq::context_t context_;
    zmq::socket_t dealer_{context_, zmq::socket_type::dealer};
};

}  // namespace rrtest
