#pragma once
// Whether a sample that a reader handed over was decoded whole: the one check
// that every read path makes before a sample reaches the application.
//
// Fast DDS 2.9 lends a sample whose payload did not decode as if it held valid
// data, with whatever the failed decoding left in it; a take into the caller's
// sample skips such a sample unseen. The reader's type support records each
// decoding, and this asks it and logs the samples dropped for it on the
// entity's logger, with its URI, through a rate limit, so that a stream of bad
// samples does not flood the log.

#include <cstddef>
#include <string>
#include <utility>

#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>
#include <log4cplus/logger.h>

#include "mox/dds/TopicDataTypeBase.hpp"
#include "mox/utility/RateLimitedLog.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace detail {

class DecodedSamples {
public:
    DecodedSamples(log4cplus::Logger logger, std::string uri)
        : dropLog_(std::move(logger), "undecodable samples"), uri_(std::move(uri))
    {
    }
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
        dropLog_.log(log4cplus::WARN_LOG_LEVEL, (samples == 1 ? std::string("Dropped a sample")
                                                              : "Dropped " + std::to_string(samples) + " samples") +
                                                    " that could not be decoded. Uri:" + uri_);
    }

    RateLimitedLog dropLog_;
    const std::string uri_;
    eprosima::fastdds::dds::TypeSupport typeSupport_;
    tarn::mox::dds::TopicDataTypeBase* type_ = nullptr;
};

}  // namespace detail
}  // namespace ps
}  // namespace mox
}  // namespace tarn
