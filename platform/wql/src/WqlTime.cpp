/*
 * Converts between wall-clock seconds held as a double and whole milliseconds since the epoch,
 * saturating or zeroing what 64 bits cannot hold.
 */
#include "tarn/mox/util/WqlTime.hpp"

#include <chrono>
#include <cmath>
#include <limits>

namespace tarn {
namespace mox {
namespace util {

std::int64_t currentTimeMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t timestampFromDouble(double seconds)
{
    // Rounds to nearest, so 1.0006 s gives 1001 where a plain cast would give 1000.
    const double millis = std::round(seconds * 1000.0);
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(millis)) return 0;
    // 2^63 as a double; anything at or beyond it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (millis >= limit) return std::numeric_limits<std::int64_t>::max();
    if (millis < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(millis);
}

double timestampToDouble(std::int64_t millis)
{
    return static_cast<double>(millis) / 1000.0;
}

}  // namespace util
}  // namespace mox
}  // namespace tarn
