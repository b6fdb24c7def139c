/*
 * Attaches an appender to a log4cplus logger and copies each event's level, logger name and
 * message into a vector for tests to query. Logging threads and readers share one mutex; the
 * queries search the snapshot that lines() returns, so they hold no lock while comparing.
 */
#pragma once
// Records what the loggers below one root log, so that tests can check texts
// and levels.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>
#include <log4cplus/spi/loggingevent.h>

namespace pstest {

class Log4cplusCapture {
public:
    struct Line {
        log4cplus::LogLevel level;
        std::string logger;
        std::string text;
    };

    // Everything at `level` and above, from `root` ("qar.mox.dds", "qar.mox.wql")
    // and the loggers below it.
    explicit Log4cplusCapture(const std::string& root, log4cplus::LogLevel level = log4cplus::ALL_LOG_LEVEL)
        : root_(log4cplus::Logger::getInstance(root)), appender_(new Appender(*this))
    {
        root_.addAppender(appender_);
        // A logger below that has no level of its own inherits this one.
        root_.setLogLevel(level);
    }
    // The appender writes into this object through a reference, so it must leave the logger before
    // the members are destroyed.
    ~Log4cplusCapture() { root_.removeAppender(appender_); }
    Log4cplusCapture(const Log4cplusCapture&) = delete;
    Log4cplusCapture& operator=(const Log4cplusCapture&) = delete;

    std::vector<Line> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

    // Lines at `level` or above whose text contains `part`.
    std::size_t count(log4cplus::LogLevel level, const std::string& part = "") const
    {
        std::size_t n = 0;
        // Levels are numbers that rise with severity: counting from WARN_LOG_LEVEL takes in ERROR
        // lines and leaves out INFO ones. Each match adds 1.
        for (const auto& l : lines()) n += l.level >= level && l.text.find(part) != std::string::npos;
        return n;
    }

    // Unlike count(), this wants equality on all three: an ERROR line does not satisfy WARN, nor
    // does a fragment of the text.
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
        explicit Appender(Log4cplusCapture& owner) : owner_(owner) {}
        // log4cplus wants this call in the derived destructor, because it uses the virtual
        // close(), which the base destructor can no longer dispatch here.
        ~Appender() override { destructorImpl(); }
        void close() override {}

    protected:
        void append(const log4cplus::spi::InternalLoggingEvent& event) override
        {
            std::lock_guard<std::mutex> lock(owner_.mutex_);
            owner_.lines_.push_back({event.getLogLevel(), event.getLoggerName(), event.getMessage()});
        }

    private:
        Log4cplusCapture& owner_;
    };

    log4cplus::Logger root_;
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    log4cplus::SharedAppenderPtr appender_;
};

}  // namespace pstest
