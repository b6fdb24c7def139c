#pragma once
// The most log lines that `limits` rate limits (tarn::mox::RateLimitedLog) let
// through while a flood lasts `elapsed`: per limit and per interval begun, a
// burst and the count of what it held back, with an interval's margin.

#include <cstddef>

#include "mox/utility/RateLimitedLog.hpp"

namespace pstest {

inline std::size_t rateLimitBound(std::size_t limits, tarn::mox::RateLimitedLog::Clock::duration elapsed)
{
    using tarn::mox::RateLimitedLog;
    const auto intervals = static_cast<std::size_t>(elapsed / RateLimitedLog::INTERVAL) + 2;
    return limits * (RateLimitedLog::BURST + 1) * intervals;
}

}  // namespace pstest
