// The rate limit of log lines that received messages cause: the first lines
// of an interval as they come, the rest counted and the count logged later.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mox/testing/Log4cplusCapture.hpp"
#include "mox/utility/RateLimitedLog.hpp"

namespace {

using tarn::mox::RateLimitedLog;
using namespace std::chrono_literals;

constexpr auto WARN = log4cplus::WARN_LOG_LEVEL;
constexpr auto ERROR = log4cplus::ERROR_LOG_LEVEL;

struct LimitFixture {
    pstest::Log4cplusCapture capture{"qar.mox.test.limit", log4cplus::INFO_LOG_LEVEL};
    // Declared after the capture and therefore destroyed before it, so a count logged by the
    // destructor still finds the capture in place.
    std::unique_ptr<RateLimitedLog> limit =
        std::make_unique<RateLimitedLog>(log4cplus::Logger::getInstance("qar.mox.test.limit"), "dropped things");
    const RateLimitedLog::Clock::time_point start = RateLimitedLog::Clock::now();

    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& line : capture.lines()) out.push_back(line.text);
        return out;
    }
};

TEST(RateLimitedLog, AFloodKeepsTheFirstLinesOfEachIntervalAndCountsTheRest)
{
    LimitFixture f;
    // The calls span 999 ms from start, which must stay below INTERVAL for the flood to count as a
    // single interval.
    for (std::size_t i = 0; i < 1000; ++i) f.limit->log(WARN, "drop " + std::to_string(i), f.start + 1ms * i);
    auto lines = f.texts();
    ASSERT_EQ(lines.size(), RateLimitedLog::BURST);
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], "drop " + std::to_string(i));

    // The next interval begins with the count, then lines pass again.
    f.limit->log(ERROR, "later", f.start + RateLimitedLog::INTERVAL + 1s);
    lines = f.texts();
    ASSERT_EQ(lines.size(), RateLimitedLog::BURST + 2);
    // 1000 calls less the 10 that passed leave 990. The line carries WARN although the call that
    // triggered it was ERROR.
    EXPECT_EQ(lines[RateLimitedLog::BURST], "Suppressed 990 further log lines about dropped things");
    EXPECT_EQ(f.capture.lines()[RateLimitedLog::BURST].level, WARN) << "the level of what it counts";
    EXPECT_EQ(lines.back(), "later");
}

TEST(RateLimitedLog, WhatIsStillCountedIsReportedWhenTheLimitGoes)
{
    LimitFixture f;
    for (std::size_t i = 0; i < RateLimitedLog::BURST + 3; ++i) {
        // ERROR falls on the second of the three suppressed lines, so keeping just the first or
        // the last level would not pass.
        f.limit->log(i == RateLimitedLog::BURST + 1 ? ERROR : WARN, "drop", f.start);
    }
    // Destroys the limit, whose destructor logs the pending count.
    f.limit.reset();
    const auto lines = f.capture.lines();
    ASSERT_EQ(lines.size(), RateLimitedLog::BURST + 1);
    EXPECT_EQ(lines.back().text, "Suppressed 3 further log lines about dropped things");
    EXPECT_EQ(lines.back().level, ERROR) << "the highest level among them";
}

TEST(RateLimitedLog, SparseLinesAreAllLoggedAndLevelsLeftOutAreNotCounted)
{
    LimitFixture f;
    for (int i = 0; i < 3 * static_cast<int>(RateLimitedLog::BURST); ++i) {
        f.limit->log(log4cplus::DEBUG_LOG_LEVEL, "left out", f.start);
        // Successive lines lie exactly INTERVAL apart, which already opens a new interval because
        // the comparison is >=.
        f.limit->log(WARN, "sparse", f.start + RateLimitedLog::INTERVAL * i);
    }
    f.limit.reset();
    EXPECT_EQ(f.capture.count(log4cplus::TRACE_LOG_LEVEL, "sparse"), 3 * RateLimitedLog::BURST);
    // The total equals the sparse lines alone, so neither a DEBUG line nor a suppression count was
    // logged.
    EXPECT_EQ(f.capture.lines().size(), 3 * RateLimitedLog::BURST);
}

}  // namespace
