/*
 * Wraps raw DDS publishers and data writers in shared pointers whose deleters wait for
 * acknowledgments and then delete the entity from its parent. Each deleter captures that parent,
 * and a writer's also its topic, so a publisher outlives its writers and a participant its
 * publishers, in whatever order callers drop their handles. A failed wait is logged as a warning
 * and the deletion still goes ahead; a failed deletion is logged as an error.
 */
#pragma once
// Creation and release of the writing side's DDS entities, shared by the
// publisher and its instance publishers.

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/topic/Topic.hpp>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "mox/ps/detail/DdsQos.hpp"
#include "mox/ps/detail/ReturnCode.hpp"
#include "mox/ps/detail/TopicLock.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace detail {

namespace fdds = eprosima::fastdds::dds;

// Texts of the acknowledgment waits; the instance publisher has its own.
struct WriterTexts {
    const char* publisherAckFailed;
    const char* writerAckFailed;
};
constexpr WriterTexts PUBLISHER_TEXTS{"Publisher waiting for acknowledgment failed",
                                      "Writer waiting for acknowledgment failed"};
constexpr WriterTexts INSTANCE_TEXTS{"Instance publisher waiting for acknowledgment failed",
                                     "Instance writer waiting for acknowledgment failed"};

// Milliseconds as a DDS duration, saturated below the "infinite" marker.
inline eprosima::fastrtps::Duration_t ackWait(std::int64_t ms)
{
    // Splits whole seconds from the rest: 2500 ms becomes 2 s and 500000000 ns.
    const std::int64_t seconds = ms / 1000;
    // INT32_MAX seconds means "infinite" to DDS, so a huge wait stops one second short of it and
    // still ends.
    if (seconds >= std::numeric_limits<std::int32_t>::max()) {
        return eprosima::fastrtps::Duration_t(std::numeric_limits<std::int32_t>::max() - 1, 0);
    }
    return eprosima::fastrtps::Duration_t(static_cast<std::int32_t>(seconds),
                                          static_cast<std::uint32_t>(ms % 1000) * 1000000u);
}

// The DDS publisher entity: waits for acknowledgments, then is deleted.
inline std::shared_ptr<fdds::Publisher> holdDdsPublisher(fdds::Publisher* publisher,
                                                         std::shared_ptr<fdds::DomainParticipant> participant,
                                                         std::int64_t waitMs, log4cplus::Logger log,
                                                         const WriterTexts& texts)
{
    // Only the pointer to the literal is copied, so the deleter does not depend on the lifetime of
    // texts.
    const char* ackText = texts.publisherAckFailed;
    return std::shared_ptr<fdds::Publisher>(publisher, [participant, waitMs, log, ackText](fdds::Publisher* p) {
        // A wait of zero or less skips the acknowledgments and deletes at once.
        if (waitMs > 0) {
            const ReturnCode_t code = p->wait_for_acknowledgments(ackWait(waitMs));
            if (!isOk(code)) LOG4CPLUS_WARN(log, ackText + std::string(" code:") + codeText(code));
        }
        const ReturnCode_t code = participant->delete_publisher(p);
        if (!isOk(code)) LOG4CPLUS_ERROR(log, "Failed to delete publisher" + std::string(" code:") + codeText(code));
    });
}

// The writer keeps its DDS publisher entity and its topic until it is deleted.
inline std::shared_ptr<fdds::DataWriter> holdWriter(fdds::DataWriter* writer,
                                                    std::shared_ptr<fdds::Publisher> publisher,
                                                    std::shared_ptr<fdds::Topic> topic, std::int64_t waitMs,
                                                    log4cplus::Logger log, const WriterTexts& texts)
{
    const char* ackText = texts.writerAckFailed;
    // The captured publisher and topic are let go with the deleter itself, after its body has
    // deleted the writer that uses them.
    return std::shared_ptr<fdds::DataWriter>(writer, [publisher, topic, waitMs, log, ackText](fdds::DataWriter* w) {
        if (waitMs > 0) {
            const ReturnCode_t code = w->wait_for_acknowledgments(ackWait(waitMs));
            if (!isOk(code)) LOG4CPLUS_WARN(log, ackText + std::string(" code:") + codeText(code));
        }
        // Taken only after the wait, so that a slow acknowledgment does not block other entities
        // that need the topic lock.
        std::lock_guard<std::recursive_mutex> topics(topicLock());
        const ReturnCode_t code = publisher->delete_datawriter(w);
        if (!isOk(code)) {
            LOG4CPLUS_ERROR(log, "Failed to delete data writer" + std::string(" code:") + codeText(code));
        }
    });
}

}  // namespace detail
}  // namespace ps
}  // namespace mox
}  // namespace tarn
