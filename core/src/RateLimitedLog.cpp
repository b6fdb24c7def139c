/*
 * Writes the first BURST lines of an interval and only counts the rest. The count goes out as one
 * line when a later call at an enabled level finds INTERVAL elapsed, or else in the destructor.
 * One mutex guards the counters, and reportSuppressed() relies on its callers holding it.
 */
#include "mox/utility/RateLimitedLog.hpp"

#include <algorithm>
#include <utility>

namespace tarn {
namespace mox {

RateLimitedLog::RateLimitedLog(log4cplus::Logger logger, std::string subject)
    : logger_(std::move(logger)), subject_(std::move(subject))
{
}

RateLimitedLog::~RateLimitedLog()
{
    std::lock_guard<std::mutex> lock(mutex_);
    reportSuppressed();
}

void RateLimitedLog::log(log4cplus::LogLevel level, const std::string& text, Clock::time_point now)
{
    if (!logger_.isEnabledFor(level)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (loggedInInterval_ == 0 || now - intervalStart_ >= INTERVAL) {
        // Comes before the new line is written, so the count precedes the line that opened the
        // interval.
        reportSuppressed();
        intervalStart_ = now;
        loggedInInterval_ = 0;
    }
    if (loggedInInterval_ < BURST) {
        ++loggedInInterval_;
        logger_.forcedLog(level, text);
        return;
    }
    ++suppressed_;
    suppressedLevel_ = std::max(suppressedLevel_, level);
}

void RateLimitedLog::reportSuppressed()
{
    if (suppressed_ == 0) return;
    logger_.forcedLog(suppressedLevel_,
                      "Suppressed " + std::to_string(suppressed_) + " further log lines about " + subject_);
    suppressed_ = 0;
    suppressedLevel_ = log4cplus::NOT_SET_LOG_LEVEL;
}

}  // namespace mox
}  // namespace tarn
