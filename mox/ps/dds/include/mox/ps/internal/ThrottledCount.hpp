#pragma once
// Counts events for a log line written at most once per interval: the first
// event is reported at once, later ones together, with their number, by the
// first event after the interval.

#include <chrono>
#include <cstddef>
#include <mutex>

namespace tarn {
namespace mox {
namespace ps {
namespace internal {

class ThrottledCount {
public:
    using Clock = std::chrono::steady_clock;

    explicit ThrottledCount(Clock::duration interval) : interval_(interval) {}

    // Adds `events` that happened at `now`; answers how many to report now
    // (0: none yet).
    std::size_t add(std::size_t events, Clock::time_point now)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ += events;
        if (reported_ && now - lastReport_ < interval_) return 0;
        reported_ = true;
        lastReport_ = now;
        const std::size_t due = pending_;
        pending_ = 0;
        return due;
    }

private:
    std::mutex mutex_;
    const Clock::duration interval_;
    bool reported_ = false;
    Clock::time_point lastReport_;
    std::size_t pending_ = 0;
};

}  // namespace internal
}  // namespace ps
}  // namespace mox
}  // namespace tarn
