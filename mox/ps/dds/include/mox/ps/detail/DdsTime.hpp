#pragma once
// Conversions between the middleware's times (double seconds, milliseconds)
// and DDS times, and the clamping of counts to the DDS library's lengths.

#include <cmath>
#include <cstdint>
#include <limits>

#include <fastrtps/qos/QosPolicies.h>
#include <fastdds/rtps/common/Time_t.h>

#include "mox/MoxException.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace detail {

// Source time of a publish: whole seconds (floor) and the fraction in
// nanoseconds, cut toward zero. A time that is not finite, or whose seconds
// do not fit a DDS time (INT32_MAX marks "infinite" there), is refused.
inline eprosima::fastrtps::Time_t ddsTimeFromSeconds(double time)
{
    const double seconds = std::floor(time);
    if (!std::isfinite(time) || seconds < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        seconds >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        throw MoxException("Source time out of range: " + std::to_string(time));
    }
    double nanos = (time - seconds) * 1e9;
    if (nanos > 999999999.0) nanos = 999999999.0;
    eprosima::fastrtps::Time_t out;
    out.seconds = static_cast<std::int32_t>(seconds);
    out.nanosec = static_cast<std::uint32_t>(nanos);
    return out;
}

// Milliseconds as a DDS duration (a QoS period).
inline eprosima::fastrtps::Duration_t durationFromMillis(std::int32_t ms)
{
    return eprosima::fastrtps::Duration_t(ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1000000u);
}

// A count handed to the DDS library's 32-bit signed lengths: 0 is unlimited
// (-1), larger counts are clamped.
inline std::int32_t ddsLength(std::size_t count)
{
    if (count == 0) return -1;
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(count);
}

// A millisecond count narrowed to 32 bits, clamped.
inline std::int32_t clampMillis(std::int64_t ms)
{
    if (ms > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (ms < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(ms);
}

// Seconds since the epoch of a DDS time stamp.
template <class Time>
double secondsOf(const Time& t)
{
    return static_cast<double>(t.seconds()) + static_cast<double>(t.nanosec()) / 1e9;
}

}  // namespace detail
}  // namespace ps
}  // namespace mox
}  // namespace tarn
