#pragma once
// Whether a sample that a reader handed over was decoded whole: the one check
// that every read path makes before a sample reaches the application.
//
// Fast DDS 2.9 lends a sample whose payload did not decode as if it held valid
// data, with whatever the failed decoding left in it; a take into the caller's
// sample skips such a sample unseen. The reader's type support records each
// decoding, and this asks it, counts the samples dropped for it and logs them
// on the entity's logger, with its URI: the first at once, then at most one
// line per interval with the number since the last line, so that a stream of
// bad samples does not flood the log.

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "mox/dds/TopicDataTypeBase.hpp"
#include "mox/ps/internal/ThrottledCount.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace internal {

class DecodedSamples {
public:
    static constexpr std::chrono::seconds REPORT_INTERVAL{10};

    DecodedSamples(log4cplus::Logger logger, std::string uri) : logger_(std::move(logger)), uri_(std::move(uri)) {}
    DecodedSamples(const DecodedSamples&) = delete;
    DecodedSamples& operator=(const DecodedSamples&) = delete;

    // The reader decodes with the type support registered on its participant
    // under the type's name, which may be another entity's: that one is asked.
    // Called once, before the reader is read.
    void watch(eprosima::fastdds::dds::DataReader& reader)
    {
        typeSupport_ = reader.type();
        type_ = dynamic_cast<tarn::mox::dds::TopicDataTypeBase*>(typeSupport_.get());
    }

    // Whether `sample`, just taken or read, holds a whole decoding. The
    // decodings into it that failed since the last look (a take into the
    // caller's sample skips them) count as dropped samples.
    bool check(const void* sample)
    {
        if (type_ == nullptr) return true;
        const auto report = type_->collect_decoding(sample);
        if (report.failed > 0) dropped(report.failed);
        return report.decoded;
    }

    // For a sample only looked at, which stays in the reader: a failed
    // decoding of it is counted once it is taken, not now.
    void pass(const void* sample)
    {
        if (type_ != nullptr) type_->collect_decoding(sample);
    }

private:
    void dropped(std::size_t samples)
    {
        const std::size_t due = drops_.add(samples, ThrottledCount::Clock::now());
        if (due == 0) return;
        LOG4CPLUS_WARN(logger_, (due == 1 ? std::string("Dropped a sample")
                                          : "Dropped " + std::to_string(due) + " samples") +
                                    " that could not be decoded. Uri:" + uri_);
    }

    log4cplus::Logger logger_;
    const std::string uri_;
    eprosima::fastdds::dds::TypeSupport typeSupport_;
    tarn::mox::dds::TopicDataTypeBase* type_ = nullptr;
    ThrottledCount drops_{REPORT_INTERVAL};
};

}  // namespace internal
}  // namespace ps
}  // namespace mox
}  // namespace tarn
