#pragma once
// Base of every type support: the operations a type support offers (named and
// shaped as in later Fast DDS releases, with a representation id), and the
// virtuals of the installed Fast DDS 2.9 implemented by forwarding to them.
//
// A 2.9 writer passes no representation id, so its path encodes XCDR1 (id 0,
// also what a writer without a representation policy asks for); XCDR2 stays
// reachable through the operations that take an id, and deserialize accepts both.
//
// Type identifiers are kept here, not attached to the TopicDataType: 2.9
// compares those pointers when a second entity registers the same type name,
// and the second registration would then fail.

#include <cstdint>
#include <functional>
#include <memory>

#include <fastdds/dds/core/policy/QosPolicies.hpp>
#include <fastdds/dds/topic/TopicDataType.hpp>
#include <fastdds/rtps/common/InstanceHandle.h>
#include <fastdds/rtps/common/SerializedPayload.h>
#include <fastrtps/utils/md5.h>

#include "mox/dds/DecodeFailures.hpp"
#include "mox/dds/TypeIdentifierPair.hpp"

namespace tarn {
namespace mox {
namespace dds {

class TopicDataTypeBase : public eprosima::fastdds::dds::TopicDataType {
public:
    using SerializedPayload_t = eprosima::fastrtps::rtps::SerializedPayload_t;
    using InstanceHandle_t = eprosima::fastrtps::rtps::InstanceHandle_t;
    using DataRepresentationId_t = eprosima::fastdds::dds::DataRepresentationId_t;

    ~TopicDataTypeBase() override = default;
    TopicDataTypeBase(const TopicDataTypeBase&) = delete;
    TopicDataTypeBase& operator=(const TopicDataTypeBase&) = delete;

    // Encodes the sample with its encapsulation header: XCDR1 for id 0, XCDR2 otherwise.
    virtual bool serialize(const void* data, SerializedPayload_t& payload, DataRepresentationId_t representation) = 0;
    // Decodes either encoding, in either byte order, as the header says.
    virtual bool deserialize(SerializedPayload_t& payload, void* data) = 0;
    // Encoded size of the sample plus the 4-byte encapsulation header; 0 on a failure.
    virtual uint32_t calculate_serialized_size(const void* data, DataRepresentationId_t representation) = 0;
    virtual void* create_data() = 0;
    virtual void delete_data(void* data) = 0;

    // No type of ours has a key: both answer false and leave the handle alone.
    virtual bool compute_key(SerializedPayload_t&, InstanceHandle_t&, bool /*force_md5*/ = false) { return false; }
    virtual bool compute_key(const void*, InstanceHandle_t&, bool /*force_md5*/ = false) { return false; }

    bool is_bounded() const override = 0;
    virtual bool is_plain(DataRepresentationId_t) const { return false; }
    bool construct_sample(void*) const override { return false; }

    // Registers the type object and fills type_identifiers(); Fast DDS 2.9 has
    // no hook for it, so the entity base calls it before registering the type.
    virtual void register_type_object_representation() = 0;

    // What became of the decodings into `sample` since the last call for it.
    // A reader asks after each take or read: Fast DDS 2.9 does not tell it
    // when deserialize answered false (see DecodeFailures).
    DecodeFailures::Report collect_decoding(const void* sample) { return decode_failures_.collect(sample); }

    tarn::mox::dds::TypeIdentifierPair& type_identifiers() noexcept { return type_identifiers_; }
    const tarn::mox::dds::TypeIdentifierPair& type_identifiers() const noexcept { return type_identifiers_; }

    // Fast DDS 2.9
    bool serialize(void* data, SerializedPayload_t* payload) override
    {
        return payload != nullptr && serialize(data, *payload, eprosima::fastdds::dds::XCDR_DATA_REPRESENTATION);
    }
    bool deserialize(SerializedPayload_t* payload, void* data) override
    {
        return payload != nullptr && deserialize(*payload, data);
    }
    std::function<uint32_t()> getSerializedSizeProvider(void* data) override
    {
        return [this, data]() {
            return calculate_serialized_size(data, eprosima::fastdds::dds::XCDR_DATA_REPRESENTATION);
        };
    }
    void* createData() override { return create_data(); }
    void deleteData(void* data) override { delete_data(data); }
    bool getKey(void* data, InstanceHandle_t* handle, bool force_md5 = false) override
    {
        return handle != nullptr && compute_key(static_cast<const void*>(data), *handle, force_md5);
    }
    bool is_plain() const override { return is_plain(eprosima::fastdds::dds::XCDR_DATA_REPRESENTATION); }

protected:
    DecodeFailures& decode_failures() noexcept { return decode_failures_; }

    TopicDataTypeBase(const char* type_name, uint32_t max_serialized_size) : key_buffer_(new unsigned char[16]())
    {
        setName(type_name);
        m_typeSize = max_serialized_size;
        m_isGetKeyDefined = false;
    }

private:
    // Instance keys would be hashed here; no type has a key, so neither is used.
    MD5 key_hasher_;
    std::unique_ptr<unsigned char[]> key_buffer_;
    tarn::mox::dds::TypeIdentifierPair type_identifiers_;
    DecodeFailures decode_failures_;
};

}  // namespace dds
}  // namespace mox
}  // namespace tarn
