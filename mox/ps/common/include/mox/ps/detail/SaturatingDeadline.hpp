#pragma once
// Deadlines of waits and retries of both engines: now + time-out, saturating
// at the clock's end so that a maximal time-out waits instead of overflowing
// into the past.

#include <chrono>

namespace tarn {
namespace mox {
namespace ps {
namespace detail {

// A time-out of 0 or below gives `now`: the wait tests once and ends.
template <typename Clock>
typename Clock::time_point saturatingDeadline(typename Clock::time_point now, std::chrono::milliseconds timeout)
{
    using Duration = typename Clock::duration;
    if (timeout.count() <= 0) return now;
    const auto room = Clock::time_point::max() - now;
    if (std::chrono::duration_cast<std::chrono::milliseconds>(room) <= timeout) return Clock::time_point::max();
    return now + std::chrono::duration_cast<Duration>(timeout);
}

}  // namespace detail
}  // namespace ps
}  // namespace mox
}  // namespace tarn
