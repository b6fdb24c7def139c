/*
 * Adapts one sample structure to Fast DDS by implementing the encoding, decoding, sizing and
 * lifetime operations of TopicDataTypeBase with the CDR codec. Encoding writes the encapsulation
 * header and then the sample into the payload's buffer; decoding takes version and byte order from
 * that header. Each decoding outcome is recorded under the sample's address, where a reader can
 * collect it. A concrete type support still has to supply is_bounded and
 * register_type_object_representation.
 */
#pragma once
// The type-support operations written once for every sample structure: our
// CDR functions of the sample (found through the encoder's namespace) do the
// type's own part.

#include <cstddef>
#include <cstdint>

#include <fastdds/rtps/common/SerializedPayload.h>

#include "mox/cdr/Decoder.hpp"
#include "mox/cdr/Encoder.hpp"
#include "mox/cdr/SizeCalculator.hpp"
#include "mox/dds/TopicDataTypeBase.hpp"

namespace tarn {
namespace mox {
namespace dds {
namespace detail {

// Outside the class, so that the sample's CDR functions are found by
// argument-dependent lookup through the codec's types.
template <class Sample>
void encode(cdr::Encoder& encoder, const Sample& sample)
{
    serialize(encoder, sample);
}

template <class Sample>
void decode(cdr::Decoder& decoder, Sample& sample)
{
    deserialize(decoder, sample);
}

template <class Sample>
std::size_t size_of(cdr::SizeCalculator& calculator, const Sample& sample)
{
    std::size_t offset = 0;
    return calculate_serialized_size(calculator, sample, offset);
}

}  // namespace detail

template <class Sample>
class SampleTopicDataType : public TopicDataTypeBase {
public:
    using TopicDataTypeBase::deserialize;
    using TopicDataTypeBase::serialize;

    bool serialize(const void* data, SerializedPayload_t& payload, DataRepresentationId_t representation) override
    {
        const cdr::Version version = version_of(representation);
        // The capacity is max_size, not length, so a sample too large for the payload ends in a
        // failed encoder and false.
        cdr::Encoder encoder(payload.data, payload.max_size, version);
        payload.encapsulation = cdr::host_byte_order == cdr::ByteOrder::little_endian ? CDR_LE : CDR_BE;
        encoder.write_encapsulation();
        detail::encode(encoder, *static_cast<const Sample*>(data));
        if (!encoder.ok()) {
            return false;
        }
        // Set only after success; a failed encoding leaves the previous length in place.
        payload.length = static_cast<uint32_t>(encoder.length());
        return true;
    }

    bool deserialize(SerializedPayload_t& payload, void* data) override
    {
        const bool decoded = decode(payload, *static_cast<Sample*>(data));
        // Successes are recorded too: one that follows a failure at the same address marks the
        // sample as decoded again.
        decode_failures().record(data, decoded);
        return decoded;
    }

    uint32_t calculate_serialized_size(const void* data, DataRepresentationId_t representation) override
    {
        cdr::SizeCalculator calculator(version_of(representation));
        const std::size_t total =
            detail::size_of(calculator, *static_cast<const Sample*>(data)) + cdr::encapsulation_size;
        // A plain cast would wrap: a total of 2^32 + 4 would be reported as 4 bytes.
        return total > UINT32_MAX ? 0 : static_cast<uint32_t>(total);
    }

    void* create_data() override { return new Sample(); }
    void delete_data(void* data) override
    {
        // Must come before the delete: once the memory is free, another thread may get the same
        // address for a new sample, and forgetting then could erase that sample's failure.
        decode_failures().forget(data);
        delete static_cast<Sample*>(data);
    }

protected:
    using TopicDataTypeBase::TopicDataTypeBase;

private:
    static bool decode(SerializedPayload_t& payload, Sample& sample)
    {
        cdr::Decoder decoder(payload.data, payload.length);
        if (!decoder.read_encapsulation()) {
            return false;
        }
        payload.encapsulation = decoder.byte_order() == cdr::ByteOrder::little_endian ? CDR_LE : CDR_BE;
        detail::decode(decoder, sample);
        // Members are decoded straight into the sample, so after false it may hold a mix of new
        // and old values.
        return decoder.ok();
    }

    static cdr::Version version_of(DataRepresentationId_t representation) noexcept
    {
        return representation == eprosima::fastdds::dds::XCDR_DATA_REPRESENTATION ? cdr::Version::xcdr1
                                                                                  : cdr::Version::xcdr2;
    }
};

}  // namespace dds
}  // namespace mox
}  // namespace tarn
