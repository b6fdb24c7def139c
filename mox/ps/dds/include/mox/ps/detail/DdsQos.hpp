#pragma once
// QoS of the engine's writers and readers when no XML profile is loaded.

#include <cstdint>

#include <fastdds/dds/publisher/qos/DataWriterQos.hpp>
#include <fastdds/dds/subscriber/qos/DataReaderQos.hpp>

#include "mox/ps/detail/DdsTime.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace detail {

namespace fdds = eprosima::fastdds::dds;

// Writer QoS without a profile: keep all, bounded, dynamically reserved memory.
inline fdds::DataWriterQos writerQos(bool publisherDepth, std::int32_t deadlineMs)
{
    fdds::DataWriterQos qos = fdds::DATAWRITER_QOS_DEFAULT;
    qos.history().kind = fdds::KEEP_ALL_HISTORY_QOS;
    if (publisherDepth) qos.history().depth = 1000;
    qos.resource_limits().max_samples = 40000;
    qos.resource_limits().max_instances = 100;
    qos.endpoint().history_memory_policy = eprosima::fastrtps::rtps::DYNAMIC_RESERVE_MEMORY_MODE;
    if (deadlineMs > 0) qos.deadline().period = durationFromMillis(deadlineMs);
    return qos;
}

// Reader QoS without a profile: keep all, bounded, memory reused between samples.
inline fdds::DataReaderQos readerQos(std::int32_t deadlineMs)
{
    fdds::DataReaderQos qos = fdds::DATAREADER_QOS_DEFAULT;
    qos.history().kind = fdds::KEEP_ALL_HISTORY_QOS;
    qos.history().depth = 1000;
    qos.resource_limits().max_samples = 40000;
    qos.resource_limits().max_instances = 100;
    qos.endpoint().history_memory_policy = eprosima::fastrtps::rtps::DYNAMIC_REUSABLE_MEMORY_MODE;
    if (deadlineMs > 0) qos.deadline().period = durationFromMillis(deadlineMs);
    return qos;
}

}  // namespace detail
}  // namespace ps
}  // namespace mox
}  // namespace tarn
