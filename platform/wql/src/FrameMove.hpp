#pragma once
// Moving a message's frames, unchanged, from the socket they arrived on to the
// next one: what the forwarder and the relay both do.

#include <zmq.hpp>

namespace tarn {
namespace mox {
namespace wqlmox {

constexpr auto DONTWAIT = zmq::recv_flags::dontwait;

// Sends without ever blocking: the sockets it is used on have no high-water mark.
inline void sendFrame(zmq::socket_t& socket, zmq::message_t& frame, bool more)
{
    socket.send(frame, more ? zmq::send_flags::sndmore | zmq::send_flags::dontwait : zmq::send_flags::dontwait);
}

// Moves the frames after the one just received from `from` (`more` is its
// flag) to `to` unchanged, or drops them when `to` is null.
inline void moveRest(zmq::socket_t& from, bool more, zmq::socket_t* to)
{
    zmq::message_t frame;
    while (more) {
        if (!from.recv(frame, DONTWAIT)) return;  // a message arrives whole: not expected
        more = frame.more();
        if (to != nullptr) sendFrame(*to, frame, more);
    }
}

}  // namespace wqlmox
}  // namespace mox
}  // namespace tarn
