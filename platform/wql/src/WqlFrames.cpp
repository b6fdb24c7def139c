/*
 * Builds and reads the frames of wql messages, whose topic frame is two big-endian 32-bit numbers:
 * topic id hash, then protocol version. readFrame() first hands out a frame that a FirstFrameTaken
 * scope holds for the same socket, and only then asks the socket. That scope and the read counter
 * are thread-local, so announcing and reading must happen on one thread.
 */
#include "tarn/mox/util/WqlFrames.hpp"

#include <stdexcept>

#include "tarn/mox/WqlMox.hpp"
#include "FramesRead.hpp"

namespace tarn {
namespace mox {
namespace util {

namespace {

thread_local std::uint64_t framesRead = 0;

// The frame a FirstFrameTaken scope holds for its socket, on this thread.
struct TakenFrame {
    // Borrowed pointers: what they point to must outlive the scope that set them.
    const zmq::socket_t* socket = nullptr;
    zmq::message_t* frame = nullptr;
    bool* held = nullptr;
};
thread_local TakenFrame taken;

// The taken first frame of `socket`'s message when it has not been handed out.
bool holdsFirstFrame(const zmq::socket_t& socket)
{
    // The socket is compared first because held is null outside a scope; no real socket matches
    // the null one.
    return taken.socket == &socket && *taken.held;
}

void putBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xffu));
}

std::uint32_t getBigEndian(const std::string& frame, std::size_t offset)
{
    if (frame.size() < FRAME0_SIZE) {
        throw std::invalid_argument("topic frame shorter than " + std::to_string(FRAME0_SIZE) + " bytes");
    }
    std::uint32_t value = 0;
    // Without the unsigned cast a byte such as 0xff would sign-extend and overwrite the higher
    // bytes. The bytes 00 00 01 02 give 258.
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(frame[offset + i]);
    return value;
}

}  // namespace

std::string createFrame0(std::uint32_t topicIdHash)
{
    std::string frame;
    frame.reserve(FRAME0_SIZE);
    putBigEndian(frame, topicIdHash);
    putBigEndian(frame, WqlMox::WQL_VERSION);
    return frame;
}

std::uint32_t getFrame0TopicId(const std::string& frame0)
{
    return getBigEndian(frame0, 0);
}

std::uint32_t getFrame0Version(const std::string& frame0)
{
    return getBigEndian(frame0, 4);
}

std::string readFrame(zmq::socket_t& socket)
{
    zmq::message_t frame;
    if (!readFrame(socket, frame)) throw std::runtime_error("No frame to read");
    return frame.to_string();
}

bool readFrame(zmq::socket_t& socket, zmq::message_t& frame)
{
    if (holdsFirstFrame(socket)) {
        // Clearing the flag tells the scope's owner that its frame is gone, so it can take the
        // next message.
        frame.move(*taken.frame);
        *taken.held = false;
    } else if (!socket.recv(frame, zmq::recv_flags::dontwait)) {
        return false;
    }
    // Counts frames from either source, but no failed read: a caller compares two counts to see
    // whether a handler read anything.
    ++framesRead;
    return true;
}

std::uint64_t detail::framesReadOnThisThread()
{
    return framesRead;
}

detail::FirstFrameTaken::FirstFrameTaken(const zmq::socket_t* socket, zmq::message_t& frame, bool& held)
{
    // One scope at a time per thread: a second would replace this one, and the destructor leaves
    // none.
    taken = TakenFrame{socket, &frame, &held};
}

detail::FirstFrameTaken::~FirstFrameTaken()
{
    taken = TakenFrame{};
}

bool getSocketHasRcvMore(zmq::socket_t& socket)
{
    return socket.get(zmq::sockopt::rcvmore) != 0;
}

void requireMoreFrames(zmq::socket_t& socket)
{
    if (!getSocketHasRcvMore(socket)) throw std::runtime_error("Message has no further frame");
}

void requireMoreFrames(const zmq::message_t& frame)
{
    if (!frame.more()) throw std::runtime_error("Message has no further frame");
}

void discardFrames(zmq::socket_t& socket)
{
    // The socket's own flag already tells of the frames after a taken first one.
    if (holdsFirstFrame(socket)) *taken.held = false;
    zmq::message_t frame;
    // Frames left here would be taken for the start of the next message.
    while (getSocketHasRcvMore(socket)) {
        if (!socket.recv(frame, zmq::recv_flags::dontwait)) return;
    }
}

std::string getSocketIdentity(zmq::socket_t& socket)
{
    return socket.get(zmq::sockopt::routing_id);
}

std::string hexStr(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    // Unsigned, so that the shift gives an index from 0 to 15: byte 0xaf becomes "af".
    for (unsigned char c : bytes) {
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 0x0f]);
    }
    return text;
}

std::string getSubscriberId(const std::string& topicIdFrame)
{
    return "topic:" + hexStr(topicIdFrame);
}

}  // namespace util
}  // namespace mox
}  // namespace tarn
