/*
 * Captures log events for as long as one object lives, by hanging an appender on the "qar.mox.dds"
 * logger; log4cplus passes events of child loggers up to it, so they are recorded too. The
 * appender stores each event under the owner's mutex. Queries search a copy made under the same
 * mutex, so a test can check while other threads log.
 */
#pragma once
// Records what the engine logs, so that tests can check texts and levels.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>
#include <log4cplus/spi/loggingevent.h>

namespace enginetest {

class LogCapture {
public:
    struct Line {
        log4cplus::LogLevel level;
        std::string logger;
        std::string text;
    };

    LogCapture() : appender_(new Appender(*this))
    {
        root().addAppender(appender_);
        root().setLogLevel(log4cplus::ALL_LOG_LEVEL);
    }
    // Detached before the members go, since the appender writes into them by reference.
    ~LogCapture() { root().removeAppender(appender_); }

    std::vector<Line> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

    // Lines at `level` or above whose text contains `part`.
    std::size_t count(log4cplus::LogLevel level, const std::string& part = "") const
    {
        std::size_t n = 0;
        // The comparison adds 0 or 1 per line; an empty part is found in every text, so
        // count(ERROR) also counts FATAL lines.
        for (const auto& l : lines()) n += l.level >= level && l.text.find(part) != std::string::npos;
        return n;
    }

    bool contains(log4cplus::LogLevel level, const std::string& logger, const std::string& text) const
    {
        for (const auto& l : lines()) {
            if (l.level == level && l.logger == logger && l.text == text) return true;
        }
        return false;
    }

private:
    class Appender : public log4cplus::Appender {
    public:
        explicit Appender(LogCapture& owner) : owner_(owner) {}
        // log4cplus wants this call in the most derived destructor, while the override of close
        // still exists.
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

    static log4cplus::Logger root() { return log4cplus::Logger::getInstance("qar.mox.dds"); }

    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    log4cplus::SharedAppenderPtr appender_;
};

}  // namespace enginetest
