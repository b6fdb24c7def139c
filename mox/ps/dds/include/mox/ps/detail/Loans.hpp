#pragma once
// Hands a reader's loan back on every way out of a scope.

#include <string>

#include <fastdds/dds/core/LoanableCollection.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "mox/ps/detail/ReturnCode.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace detail {

namespace fdds = eprosima::fastdds::dds;

// A sequence that still owns its storage holds no loan: nothing to return,
// and nothing to report.
inline bool holdsLoan(const fdds::LoanableCollection& data)
{
    return !data.has_ownership();
}

class LoanReturn {
public:
    LoanReturn(fdds::DataReader& reader, fdds::LoanableCollection& data, fdds::SampleInfoSeq& infos,
               const log4cplus::Logger& logger, const char* failureText)
        : reader_(reader), data_(data), infos_(infos), logger_(logger), failureText_(failureText)
    {
    }
    LoanReturn(const LoanReturn&) = delete;
    LoanReturn& operator=(const LoanReturn&) = delete;

    ~LoanReturn() { release(); }

    void release() noexcept
    {
        if (!holdsLoan(data_)) return;
        const ReturnCode_t code = reader_.return_loan(data_, infos_);
        if (!isOk(code)) {
            LOG4CPLUS_ERROR(logger_, "errMsg:" + std::string(failureText_) + " code:" + codeText(code));
        }
    }

private:
    fdds::DataReader& reader_;
    fdds::LoanableCollection& data_;
    fdds::SampleInfoSeq& infos_;
    log4cplus::Logger logger_;
    const char* failureText_;
};

}  // namespace detail
}  // namespace ps
}  // namespace mox
}  // namespace tarn
