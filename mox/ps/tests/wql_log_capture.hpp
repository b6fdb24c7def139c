/*
 * Keeps a record of events logged at or below "qar.mox.wql" while the object lives: the
 * constructor attaches an appender there and the destructor removes it. Logging threads add lines
 * under a mutex, and queries work on a copy taken under it.
 */
#pragma once
// Records what the wql engine and middleware log, so that tests can check
// texts and levels.

#include <mutex>
#include <string>
#include <vector>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>
#include <log4cplus/spi/loggingevent.h>

namespace wqltest {

class LogCapture {
public:
    struct Line {
        log4cplus::LogLevel level;
        std::string logger;
        std::string text;
    };

    explicit LogCapture(log4cplus::LogLevel level = log4cplus::DEBUG_LOG_LEVEL) : appender_(new Appender(*this))
    {
        root().addAppender(appender_);
        // The level applies to the logger itself and is not put back on destruction; events below
        // it never reach the appender, so they cannot be counted.
        root().setLogLevel(level);
    }
    ~LogCapture() { root().removeAppender(appender_); }

    std::vector<Line> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

    // Lines at exactly `level` whose text contains `part`.
    std::size_t count(log4cplus::LogLevel level, const std::string& part) const
    {
        std::size_t n = 0;
        // Levels must be equal here: an ERROR line does not add to a count of WARN.
        for (const auto& l : lines()) n += l.level == level && l.text.find(part) != std::string::npos;
        return n;
    }

private:
    class Appender : public log4cplus::Appender {
    public:
        explicit Appender(LogCapture& owner) : owner_(owner) {}
        ~Appender() override { destructorImpl(); }
        void close() override {}

    protected:
        void append(const log4cplus::spi::InternalLoggingEvent& event) override
        {
            std::lock_guard<std::mutex> lock(owner_.mutex_);
            owner_.lines_.push_back({event.getLogLevel(), event.getLoggerName(), event.getMessage()});
        }

    private:
        LogCapture& owner_;
    };

    static log4cplus::Logger root() { return log4cplus::Logger::getInstance("qar.mox.wql"); }

    // Mutable so that the const lines() can lock it.
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    log4cplus::SharedAppenderPtr appender_;
};

}  // namespace wqltest
