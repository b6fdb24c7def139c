#pragma once
// The payload frame of a wql sample: the protobuf encoding of one message and
// nothing else. Failures are reported as false, never thrown (except
// zmq::error_t when the frame itself cannot be rebuilt).

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include <google/protobuf/message_lite.h>
#include <zmq.hpp>

namespace tarn {
namespace mox {
namespace util {
namespace payload {

// An incomplete message is refused rather than sent: every receiver would
// drop it, and protobuf's checked serialisers throw on it.
inline bool encode(const google::protobuf::MessageLite& message, zmq::message_t& frame)
{
    if (!message.IsInitialized()) return false;
    const std::size_t size = message.ByteSizeLong();
    if (size > static_cast<std::size_t>(INT_MAX)) return false;
    frame.rebuild(size);
    // ByteSizeLong has just cached the sizes: encode once, straight into the frame.
    auto* begin = static_cast<std::uint8_t*>(frame.data());
    return static_cast<std::size_t>(message.SerializeWithCachedSizesToArray(begin) - begin) == size;
}

inline bool encode(const google::protobuf::MessageLite& message, std::string& out)
{
    if (!message.IsInitialized()) {
        out.clear();
        return false;
    }
    return message.SerializePartialToString(&out);
}

// Clears the message, then decodes into it; false for bytes that do not
// decode, for an incomplete message and for sizes the parser cannot count.
inline bool decode(google::protobuf::MessageLite& message, const void* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(INT_MAX) || (data == nullptr && size != 0)) {
        message.Clear();
        return false;
    }
    static const char nothing = 0;
    if (size == 0) data = &nothing;  // the parser must not see a null pointer
    // Checked here rather than by ParseFromArray, which logs every incomplete input.
    return message.ParsePartialFromArray(data, static_cast<int>(size)) && message.IsInitialized();
}

}  // namespace payload
}  // namespace util
}  // namespace mox
}  // namespace tarn
