#pragma once
// How many frames util::readFrame has taken on the calling thread. The poll
// thread compares it around an event to learn, without asking the socket,
// whether the handler read the message it was told about.

#include <cstdint>

#include <zmq.hpp>

namespace tarn {
namespace mox {
namespace util {
namespace detail {

std::uint64_t framesReadOnThisThread();

// While a handler is told about a subscription's message, the message's first
// frame has already been taken from the socket by the poll thread, which so
// learnt that a message is there without asking the socket. readFrame hands
// that frame out first, and discardFrames drops it with the rest.
class FirstFrameTaken {
public:
    FirstFrameTaken(const zmq::socket_t* socket, zmq::message_t& frame, bool& held);
    ~FirstFrameTaken();
    FirstFrameTaken(const FirstFrameTaken&) = delete;
    FirstFrameTaken& operator=(const FirstFrameTaken&) = delete;
};

}  // namespace detail
}  // namespace util
}  // namespace mox
}  // namespace tarn
