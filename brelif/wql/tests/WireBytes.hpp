#pragma once
// Byte strings for wire-level expectations.

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include <google/protobuf/message_lite.h>

namespace brelif::wql::test {

inline std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// "0a 00 12 02" for readable failure messages.
inline std::string hex(const std::string& data)
{
    std::string out;
    char buf[4];
    for (unsigned char c : data) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}

// The runtime's encoding of whatever fields are set, complete or not: what a
// peer that does not check required fields would send, and the layout of a
// fragment. Our own encoder refuses incomplete messages.
inline std::string partialWire(const google::protobuf::MessageLite& msg)
{
    return msg.SerializePartialAsString();
}

}  // namespace brelif::wql::test
