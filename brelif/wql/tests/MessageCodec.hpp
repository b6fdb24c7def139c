#pragma once
// Encoding and strict decoding of protobuf messages, for every wire message of
// the wql flavour. Neither throws.

#include <cstddef>
#include <limits>
#include <string>

#include <google/protobuf/message_lite.h>

namespace brelif::wql {

// The runtime counts bytes in int.
constexpr std::size_t kMaxEncodedSize = static_cast<std::size_t>(std::numeric_limits<int>::max());

// Writes what is set: an absent required field is simply missing, and the
// receiver's strict decode refuses it. The runtime's complete-only serialisers
// abort on such a message, hence the partial ones.
inline bool encode(const google::protobuf::MessageLite& msg, std::string& out)
{
    return msg.SerializePartialToString(&out);
}

// `size` must be at least ByteSizeLong() of the unchanged message.
inline bool encode(const google::protobuf::MessageLite& msg, void* data, std::size_t size)
{
    if (size > kMaxEncodedSize)
        size = kMaxEncodedSize;  // a message never exceeds it, so a larger buffer only has spare room
    return msg.SerializePartialToArray(data, static_cast<int>(size));
}

// Replaces the content of `msg`; false for ill-formed or truncated bytes, for a
// result that lacks a required field at any depth, and for an input longer than
// the runtime can count (never truncated to a shorter or negative count). After
// false the content is partial and must not be used.
inline bool decode(google::protobuf::MessageLite& msg, const void* data, std::size_t size)
{
    if (size > kMaxEncodedSize)
        return false;
    return msg.ParseFromArray(data, static_cast<int>(size));
}

inline bool decode(google::protobuf::MessageLite& msg, const std::string& bytes)
{
    return decode(msg, bytes.data(), bytes.size());
}

}  // namespace brelif::wql
