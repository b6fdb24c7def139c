#pragma once
// How many frames util::readFrame has taken on the calling thread. The poll
// thread compares it around an event to learn, without asking the socket,
// whether the handler read the message it was told about.

#include <cstdint>

namespace tarn {
namespace mox {
namespace util {
namespace detail {

std::uint64_t framesReadOnThisThread();

}  // namespace detail
}  // namespace util
}  // namespace mox
}  // namespace tarn
