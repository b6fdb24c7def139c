#pragma once
// Frames of the wql wire protocol. The topic frame is 8 bytes: the topic id
// hash, then the protocol version, both unsigned 32-bit big-endian.

#include <cstdint>
#include <string>

#include <zmq.hpp>

namespace tarn {
namespace mox {
namespace util {

constexpr std::size_t FRAME0_SIZE = 8;

std::string createFrame0(std::uint32_t topicIdHash);
// Both throw std::invalid_argument for a frame shorter than FRAME0_SIZE.
std::uint32_t getFrame0TopicId(const std::string& frame0);
std::uint32_t getFrame0Version(const std::string& frame0);

// A socket that the middleware hands to an event handler is read with these,
// never with the socket's own recv: the middleware may already have taken the
// first frame of the message it announced.
//
// The next frame of the message being read; std::runtime_error when the socket
// holds none.
std::string readFrame(zmq::socket_t& socket);
// The same into `frame`, without a copy; false when the socket holds none.
bool readFrame(zmq::socket_t& socket, zmq::message_t& frame);
bool getSocketHasRcvMore(zmq::socket_t& socket);
// std::runtime_error "Message has no further frame" when the last frame read
// ended the message.
void requireMoreFrames(zmq::socket_t& socket);
// The same for `frame`, the last frame read, without asking the socket.
void requireMoreFrames(const zmq::message_t& frame);
// Drops the rest of the message being read, if any.
void discardFrames(zmq::socket_t& socket);

std::string getSocketIdentity(zmq::socket_t& socket);

// Texts for log records.
std::string hexStr(const std::string& bytes);
std::string getSubscriberId(const std::string& topicIdFrame);

}  // namespace util
}  // namespace mox
}  // namespace tarn
