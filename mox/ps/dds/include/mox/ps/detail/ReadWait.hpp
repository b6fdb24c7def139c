#pragma once
// A read condition and a wait set for one waiting call.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include <fastdds/dds/core/condition/WaitSet.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/ReadCondition.hpp>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "mox/ps/detail/ReturnCode.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace detail {

namespace fdds = eprosima::fastdds::dds;

class ReadWait {
public:
    // Not-read samples of alive instances trigger the condition.
    ReadWait(fdds::DataReader& reader, const log4cplus::Logger& logger, const std::string& uriText,
             const char* deleteFailureText)
        : reader_(reader), logger_(logger), deleteFailureText_(deleteFailureText)
    {
        condition_ =
            reader.create_readcondition(fdds::NOT_READ_SAMPLE_STATE, fdds::ANY_VIEW_STATE, fdds::ALIVE_INSTANCE_STATE);
        if (condition_ == nullptr) {
            const std::string text = "Failed to create a read condition";
            LOG4CPLUS_ERROR(logger_, text);
            throw std::runtime_error(text);
        }
        const ReturnCode_t code = waitSet_.attach_condition(*condition_);
        if (!isOk(code)) {
            const std::string text = "Failed to attach a condition to a waitset." + std::string(" Uri:") + uriText +
                                     " code:" + codeText(code);
            LOG4CPLUS_ERROR(logger_, "errMsg:" + text);
            deleteCondition();
            throw std::runtime_error(text);
        }
    }
    ReadWait(const ReadWait&) = delete;
    ReadWait& operator=(const ReadWait&) = delete;

    ~ReadWait()
    {
        waitSet_.detach_condition(*condition_);
        deleteCondition();
    }

    // Waits until the condition triggers (true) or the time is up (false).
    // The wait returns as soon as samples arrive, so waiting for the whole
    // remaining time costs no latency and keeps the thread idle.
    bool wait(std::chrono::nanoseconds remaining, const std::string& uriText, bool logErrMsg = true)
    {
        if (remaining.count() < 100) remaining = std::chrono::nanoseconds(100);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining);
        const eprosima::fastrtps::Duration_t step(
            static_cast<std::int32_t>(std::min<std::int64_t>(seconds.count(), 3600)),
            static_cast<std::uint32_t>((remaining - seconds).count()));
        fdds::ConditionSeq active;
        const ReturnCode_t code = waitSet_.wait(active, step);
        if (code == ReturnCode_t::RETCODE_TIMEOUT) return false;
        if (!isOk(code)) {
            const std::string text =
                "Wait set wait error." + std::string(" Uri:") + uriText + " code:" + codeText(code);
            LOG4CPLUS_ERROR(logger_, (logErrMsg ? "errMsg:" : "") + text);
            throw std::runtime_error(text);
        }
        return !active.empty();
    }

private:
    void deleteCondition() noexcept
    {
        const ReturnCode_t code = reader_.delete_readcondition(condition_);
        if (!isOk(code)) LOG4CPLUS_ERROR(logger_, deleteFailureText_ + codeText(code));
    }

    fdds::DataReader& reader_;
    log4cplus::Logger logger_;
    std::string deleteFailureText_;
    fdds::ReadCondition* condition_ = nullptr;
    fdds::WaitSet waitSet_;
};

}  // namespace detail
}  // namespace ps
}  // namespace mox
}  // namespace tarn
