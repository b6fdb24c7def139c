// The count behind the log line of dropped samples: the first event is
// reported at once, later ones together, at most once per interval.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>

#include "mox/ps/internal/ThrottledCount.hpp"

namespace {

using tarn::mox::ps::internal::ThrottledCount;
using namespace std::chrono_literals;

TEST(ThrottledCount, ReportsTheFirstAtOnceThenAtMostOncePerInterval)
{
    const struct {
        std::chrono::milliseconds at;
        std::size_t events;
        std::size_t due;
    } steps[] = {
        {0ms, 1, 1},       // the first: at once
        {1ms, 1, 0},       // within the interval: counted
        {2ms, 3, 0},
        {9999ms, 1, 0},
        {10000ms, 2, 7},   // the interval has passed: everything since the last report
        {10001ms, 1, 0},
        {30000ms, 0, 1},   // nothing new still reports what waited
        {30001ms, 0, 0},
        {45000ms, 4, 4},
    };
    ThrottledCount count(10s);
    const auto start = ThrottledCount::Clock::now();
    for (const auto& s : steps) {
        EXPECT_EQ(count.add(s.events, start + s.at), s.due) << "at " << s.at.count() << " ms";
    }
}

}  // namespace
