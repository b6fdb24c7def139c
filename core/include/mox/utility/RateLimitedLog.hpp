#pragma once
// The log lines that received bytes cause (a dropped reply, request or
// sample, a complaint of the protobuf runtime) go through one of these per
// source: a peer that sends nothing but ill-formed messages must not flood the
// log. The first BURST lines of every INTERVAL are logged as they come; later
// ones in the same interval are only counted, and the count is logged before
// the next line that passes, and when the limiter goes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>

namespace tarn {
namespace mox {

class RateLimitedLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t BURST = 10;
    static constexpr Clock::duration INTERVAL = std::chrono::seconds(5);

    // `subject` names what the lines are about, in the count's text:
    // "Suppressed <n> further log lines about <subject>".
    RateLimitedLog(log4cplus::Logger logger, std::string subject);
    ~RateLimitedLog();
    RateLimitedLog(const RateLimitedLog&) = delete;
    RateLimitedLog& operator=(const RateLimitedLog&) = delete;

    // Any thread. Lines at a level the logger leaves out are neither logged
    // nor counted.
    void log(log4cplus::LogLevel level, const std::string& text, Clock::time_point now = Clock::now());

private:
    void reportSuppressed();

    log4cplus::Logger logger_;
    const std::string subject_;
    std::mutex mutex_;
    Clock::time_point intervalStart_{};
    std::size_t loggedInInterval_ = 0;
    std::uint64_t suppressed_ = 0;
    log4cplus::LogLevel suppressedLevel_ = log4cplus::NOT_SET_LOG_LEVEL;  // the highest among them
};

}  // namespace mox
}  // namespace tarn
