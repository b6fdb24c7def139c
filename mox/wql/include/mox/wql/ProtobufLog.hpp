#pragma once
// The protobuf runtime's own log lines (a string field with bad UTF-8, among
// others) go to log4cplus under "qar.mox.wql.internal", not to standard
// error, and through a rate limit: they follow from received bytes, and a peer
// must not flood any log through them. The handler is installed once per
// process, by the first wql entity; an application that wants these lines
// elsewhere sets its own handler after that.

#include <mutex>
#include <string>

#include <google/protobuf/stubs/logging.h>
#include <log4cplus/logger.h>

#include "mox/utility/RateLimitedLog.hpp"

namespace tarn {
namespace mox {
namespace util {

namespace detail {

inline log4cplus::LogLevel log4cplusLevel(google::protobuf::LogLevel level)
{
    switch (level) {
    case google::protobuf::LOGLEVEL_INFO:
        return log4cplus::INFO_LOG_LEVEL;
    case google::protobuf::LOGLEVEL_WARNING:
        return log4cplus::WARN_LOG_LEVEL;
    case google::protobuf::LOGLEVEL_ERROR:
        return log4cplus::ERROR_LOG_LEVEL;
    default:
        return log4cplus::FATAL_LOG_LEVEL;
    }
}

inline void logProtobufLine(google::protobuf::LogLevel level, const char* file, int line, const std::string& message)
{
    // Never destroyed: the runtime may log while the process exits.
    static RateLimitedLog* const limit =
        new RateLimitedLog(log4cplus::Logger::getInstance("qar.mox.wql.internal"), "protobuf runtime messages");
    const std::string text = std::string("protobuf ") + file + ":" + std::to_string(line) + ": " + message;
    if (level == google::protobuf::LOGLEVEL_FATAL) {
        // The runtime gives up after this line: it is never held back.
        log4cplus::Logger::getInstance("qar.mox.wql.internal").forcedLog(log4cplus::FATAL_LOG_LEVEL, text);
        return;
    }
    limit->log(log4cplusLevel(level), text);
}

}  // namespace detail

inline void routeProtobufLog()
{
    static std::once_flag installed;
    std::call_once(installed, [] { google::protobuf::SetLogHandler(&detail::logProtobufLine); });
}

}  // namespace util
}  // namespace mox
}  // namespace tarn
