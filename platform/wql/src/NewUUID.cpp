/*
 * Builds identifiers from a random 64-bit prefix and a counter, each printed as 16 hex digits.
 */
#include "tarn/mox/util/NewUUID.hpp"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <random>

namespace tarn {
namespace mox {
namespace util {

std::string newUUID()
{
    static const std::uint64_t prefix = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    static std::atomic<std::uint64_t> counter{0};
    char text[33];
    // Zero padding makes text order follow the counter: the first identifier ends in sixteen
    // zeros.
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(prefix),
                  static_cast<unsigned long long>(counter.fetch_add(1)));
    return text;
}

}  // namespace util
}  // namespace mox
}  // namespace tarn
