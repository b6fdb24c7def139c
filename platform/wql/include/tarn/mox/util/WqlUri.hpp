#pragma once

#include <cstdint>
#include <string>

#include "tarn/mox/Uri.hpp"

namespace tarn {
namespace mox {
namespace util {

// Whether the entity can use `uri`; throws tarn::mox::MoxException saying why
// not. `pubSub` picks the URI family: publish/subscribe "wql://<host>:<port>/<topic>"
// or request/reply "wql.rr://<host>:<port>/<service>". `sender` picks the side:
// the publisher (binds) or the subscriber (connects), the client (connects) or
// the server (binds). Both want a host ("*" only where the side binds), a port
// 1..65535 and one path segment (a server may have none).
void checkWqlUri(const Uri& uri, bool sender, bool pubSub);

// FNV-1a (32-bit) over the bytes of the topic path: the same in every process.
std::uint32_t topicNameHash(const std::string& path);

}  // namespace util
}  // namespace mox
}  // namespace tarn
