#pragma once

#include <cstdint>
#include <string>

#include "tarn/mox/Uri.hpp"

namespace tarn {
namespace mox {
namespace util {

// Whether `uri` can be bound (publisher) or connected to (subscriber): scheme
// "wql", a host ("*" only for publishers), a port 1..65535 and a topic. When it
// cannot: throws tarn::mox::MoxException if `throwOnError`, else false.
bool checkWqlUri(const Uri& uri, bool publisher, bool throwOnError);

// FNV-1a (32-bit) over the bytes of the topic path: the same in every process.
std::uint32_t topicNameHash(const std::string& path);

}  // namespace util
}  // namespace mox
}  // namespace tarn
