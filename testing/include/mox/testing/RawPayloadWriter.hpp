#pragma once
// A plain Fast DDS writer that sends hand-built payloads as they are: its type
// takes the name of a real type and copies bytes (encapsulation header
// included) into the payload, so readers of the real type receive what no
// encoder of ours would write.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/domain/qos/DomainParticipantQos.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/publisher/qos/DataWriterQos.hpp>
#include <fastdds/dds/topic/Topic.hpp>
#include <fastdds/dds/topic/TopicDataType.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>
#include <fastdds/rtps/transport/UDPv4TransportDescriptor.h>
#include <fastrtps/utils/IPLocator.h>

namespace tarn {
namespace mox {
namespace testing {

class RawPayloadType : public eprosima::fastdds::dds::TopicDataType {
public:
    using Bytes = std::vector<uint8_t>;
    using Payload = eprosima::fastrtps::rtps::SerializedPayload_t;

    RawPayloadType(const std::string& typeName, uint32_t maxSize)
    {
        setName(typeName.c_str());
        m_typeSize = maxSize;
        m_isGetKeyDefined = false;
    }

    bool serialize(void* data, Payload* payload) override
    {
        const Bytes& bytes = *static_cast<const Bytes*>(data);
        if (bytes.size() > payload->max_size) return false;
        std::memcpy(payload->data, bytes.data(), bytes.size());
        payload->length = static_cast<uint32_t>(bytes.size());
        payload->encapsulation = bytes.size() > 1 && (bytes[1] & 1) != 0 ? CDR_LE : CDR_BE;
        return true;
    }
    bool deserialize(Payload*, void*) override { return false; }
    std::function<uint32_t()> getSerializedSizeProvider(void* data) override
    {
        const auto size = static_cast<uint32_t>(static_cast<const Bytes*>(data)->size());
        return [size] { return size; };
    }
    void* createData() override { return new Bytes(); }
    void deleteData(void* data) override { delete static_cast<Bytes*>(data); }
    bool getKey(void*, eprosima::fastrtps::rtps::InstanceHandle_t*, bool) override { return false; }
};

// A reliable writer of raw payloads on `topicName`, on a participant of its
// own, so that its type does not meet the real type's registration. The
// participant looks for peers on this host under participant ids 0 to 255:
// every participant a test process creates gets a new id.
class RawPayloadWriter {
public:
    RawPayloadWriter(int domain, const std::string& topicName, const std::string& typeName)
        : type_(new RawPayloadType(typeName, 4096))
    {
        namespace fdds = eprosima::fastdds::dds;
        auto* factory = fdds::DomainParticipantFactory::get_instance();
        participant_ = factory->create_participant(domain, participantQos());
        if (participant_ == nullptr) throw std::runtime_error("raw writer's participant not created");
        if (type_.register_type(participant_) == eprosima::fastrtps::types::ReturnCode_t::RETCODE_OK) {
            topic_ = participant_->create_topic(topicName, typeName, fdds::TOPIC_QOS_DEFAULT);
            publisher_ = participant_->create_publisher(fdds::PUBLISHER_QOS_DEFAULT);
        }
        fdds::DataWriterQos qos = fdds::DATAWRITER_QOS_DEFAULT;
        qos.history().kind = fdds::KEEP_ALL_HISTORY_QOS;
        if (topic_ != nullptr && publisher_ != nullptr) writer_ = publisher_->create_datawriter(topic_, qos);
        if (writer_ == nullptr) {
            release();
            throw std::runtime_error("raw writer not created");
        }
    }
    ~RawPayloadWriter() { release(); }
    RawPayloadWriter(const RawPayloadWriter&) = delete;
    RawPayloadWriter& operator=(const RawPayloadWriter&) = delete;

    bool write(RawPayloadType::Bytes bytes) { return writer_->write(&bytes); }

private:
    static eprosima::fastdds::dds::DomainParticipantQos participantQos()
    {
        namespace rtps = eprosima::fastdds::rtps;
        eprosima::fastdds::dds::DomainParticipantQos qos = eprosima::fastdds::dds::PARTICIPANT_QOS_DEFAULT;
        qos.transport().use_builtin_transports = false;
        auto udp = std::make_shared<rtps::UDPv4TransportDescriptor>();
        udp->interfaceWhiteList.push_back("127.0.0.1");
        udp->maxInitialPeersRange = 256;
        qos.transport().user_transports.push_back(udp);
        eprosima::fastrtps::rtps::Locator_t peer;
        eprosima::fastrtps::rtps::IPLocator::setIPv4(peer, 127, 0, 0, 1);
        qos.wire_protocol().builtin.initialPeersList.push_back(peer);
        return qos;
    }

    void release()
    {
        participant_->delete_contained_entities();
        eprosima::fastdds::dds::DomainParticipantFactory::get_instance()->delete_participant(participant_);
    }

    eprosima::fastdds::dds::TypeSupport type_;
    eprosima::fastdds::dds::DomainParticipant* participant_ = nullptr;
    eprosima::fastdds::dds::Topic* topic_ = nullptr;
    eprosima::fastdds::dds::Publisher* publisher_ = nullptr;
    eprosima::fastdds::dds::DataWriter* writer_ = nullptr;
};

}  // namespace testing
}  // namespace mox
}  // namespace tarn
