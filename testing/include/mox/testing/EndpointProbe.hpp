#pragma once
// Whether a TCP endpoint is free, seen as another process would see it.

#include <chrono>
#include <string>
#include <thread>

#include <zmq.hpp>

namespace wqltest {

// True when a socket of a context of its own can bind `endpoint` within
// `timeout`; a closed socket lets go of its port a moment after it closes.
inline bool endpointFreeWithin(const std::string& endpoint, std::chrono::milliseconds timeout)
{
    zmq::context_t context;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        zmq::socket_t probe(context, zmq::socket_type::pub);
        probe.set(zmq::sockopt::linger, 0);
        try {
            probe.bind(endpoint);
            return true;
        } catch (const zmq::error_t&) {
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace wqltest
