#pragma once
// Reads one three-frame sample from a subscription socket on the poll thread
// and checks it. Whatever happens, nothing of the message is left behind for
// the next read.

#include <climits>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <zmq.hpp>

#include "mox/utility/RateLimitedLog.hpp"
#include "tarn/mox/util/WqlFrames.hpp"
#include "wql.pb.h"

namespace tarn {
namespace mox {
namespace ps {
namespace detail {

template <typename ST>
struct WqlSample {
    std::shared_ptr<ST> entity;
    double sourceTimestamp = 0;
};

// The texts of one kind of subscriber.
struct WqlReaderTexts {
    const char* socketName;  // "WqlSubscriber socket" / "subscriber socket"
    bool logTopicMismatch;
};

template <typename ST>
class WqlSampleReader {
public:
    WqlSampleReader(const std::string& topicIdFrame, std::uint32_t typeHash, bool typeHashCheckOff,
                    WqlReaderTexts texts, log4cplus::Logger logger)
        : topicIdFrame_(topicIdFrame),
          id_(util::getSubscriberId(topicIdFrame)),
          typeHash_(typeHash),
          typeHashCheckOff_(typeHashCheckOff),
          texts_(texts),
          logger_(std::move(logger)),
          dropLog_(logger_, "rejected samples")
    {
    }

    const std::string& id() const { return id_; }

    // The sample, or no entity when the message was refused (and logged).
    // `deliver` runs while the message is still being read, so that its
    // exceptions are reported like those of the checks.
    template <typename Deliver>
    void read(zmq::socket_t& socket, Deliver&& deliver)
    {
        try {
            // Frames are looked at where they arrived, and each frame's own
            // flag says whether another follows: no copies, no socket options.
            LOG4CPLUS_TRACE(logger_, "Read topicIdFrame from " << texts_.socketName << ": " << id_);
            zmq::message_t frame;
            if (!util::readFrame(socket, frame)) throw std::runtime_error("No frame to read");
            LOG4CPLUS_TRACE(logger_, "Subscriber Topic frame:" << util::hexStr(frame.to_string()));
            if (frame.to_string_view() != topicIdFrame_) {
                if (texts_.logTopicMismatch) {
                    dropLog_.log(log4cplus::ERROR_LOG_LEVEL,
                                 "Topic Id mismatch on received frame, expected: " + util::hexStr(topicIdFrame_) +
                                     " received: " + util::hexStr(frame.to_string()));
                }
                util::discardFrames(socket);
                return;
            }
            util::requireMoreFrames(frame);
            LOG4CPLUS_TRACE(logger_, "Read wqlHeaderFrame from " << texts_.socketName << ": " << id_);
            if (!util::readFrame(socket, frame)) throw std::runtime_error("No frame to read");
            wql::rr::WqlHeader header;
            if (frame.size() > static_cast<std::size_t>(INT_MAX) ||
                !header.ParseFromArray(frame.data(), static_cast<int>(frame.size()))) {
                throw std::runtime_error(std::string("Parsing wqlHeader failed for ") + texts_.socketName + ":" + id_);
            }
            if (!typeHashCheckOff_ && header.typehash() != typeHash_) {
                throw std::runtime_error("Remote data entity type hash does not match (" +
                                         std::to_string(static_cast<std::int32_t>(typeHash_)) +
                                         " != " + std::to_string(static_cast<std::int32_t>(header.typehash())) + ").");
            }
            util::requireMoreFrames(frame);
            LOG4CPLUS_TRACE(logger_, "Read wqlDataEntityFrame from " << texts_.socketName << ": " << id_);
            if (!util::readFrame(socket, frame)) throw std::runtime_error("No frame to read");
            auto entity = std::make_shared<ST>();
            if (!entity->fromByteArray(frame.data(), frame.size())) {
                throw std::runtime_error(std::string("Parsing wqlDataEntity failed for ") + texts_.socketName + ":" +
                                         id_);
            }
            // Frames beyond the layout would otherwise start the next read.
            if (frame.more()) util::discardFrames(socket);
            deliver(WqlSample<ST>{std::move(entity), header.sourcetimestamp()});
        } catch (const std::exception& e) {
            dropLog_.log(log4cplus::ERROR_LOG_LEVEL, std::string("Failed to process message. msg:") + e.what());
            util::discardFrames(socket);
        }
    }

private:
    const std::string topicIdFrame_;
    const std::string id_;
    const std::uint32_t typeHash_;
    const bool typeHashCheckOff_;
    const WqlReaderTexts texts_;
    log4cplus::Logger logger_;
    // A publisher of nothing but rejected samples must not flood the log.
    RateLimitedLog dropLog_;
};

}  // namespace detail
}  // namespace ps
}  // namespace mox
}  // namespace tarn
