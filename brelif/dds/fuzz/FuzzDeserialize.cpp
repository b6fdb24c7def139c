/*
 * Turns arbitrary bytes into a decode and re-encode check for one DDS type out of a fixed table.
 * deserialize_one lets the first byte choose the table entry and passes the rest to run, which
 * decodes it, encodes the sample in XCDR1 and XCDR2, and repeats the round on the result. Bytes
 * that do not decode are an ordinary outcome and give false; a broken round trip ends the process
 * through check.
 */
#include "FuzzDeserialize.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "brelif/dds/LcsPtpStatusSvPubSubType.hpp"
#include "brelif/dds/PsCmds_PowerOn_InPubSubType.hpp"
#include "brelif/dds/PsFunctionOperationalStateSvPubSubType.hpp"
#include "brelif/dds/PsHealthSvPubSubType.hpp"
#include "brelif/dds/PsMovementStatesSvPubSubType.hpp"
#include "brelif/dds/PsPositionSetPointsSvPubSubType.hpp"
#include "brelif/dds/PsStatusSvPubSubType.hpp"
#include "brelif/dds/SaHealthSvPubSubType.hpp"
#include "brelif/dds/SaStatusSvPubSubType.hpp"
#include "brelvuskif/dds/SiteDataPubSubType.hpp"
#include "brelvuskif/dds/TrackSvPubSubType.hpp"

namespace brelif_fuzz {
namespace {

using eprosima::fastrtps::rtps::SerializedPayload_t;

// Unlike assert, this still acts when NDEBUG is set, and the fuzzer sees the abort as a crash on
// that input.
void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

std::vector<uint8_t> encode(tarn::mox::dds::TopicDataTypeBase& ts, const void* sample,
                            eprosima::fastdds::dds::DataRepresentationId_t id)
{
    const uint32_t size = ts.calculate_serialized_size(sample, id);
    // The encapsulation header alone takes four bytes, ahead of any member.
    check(size >= 4);
    SerializedPayload_t payload(size);
    check(ts.serialize(sample, payload, id));
    // The size announced beforehand must be exact, not just large enough.
    check(payload.length == size);
    return std::vector<uint8_t>(payload.data, payload.data + payload.length);
}

template <class TypeSupport>
bool run(const uint8_t* data, std::size_t size)
{
    TypeSupport ts;
    SerializedPayload_t payload(static_cast<uint32_t>(size));
    // A lone selector byte leaves no payload, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (size > 0) {
        std::memcpy(payload.data, data, size);
    }
    // The constructor only reserves the buffer; with length left at 0 the decoder would see an
    // empty payload.
    payload.length = static_cast<uint32_t>(size);
    typename TypeSupport::type sample;
    if (!ts.deserialize(payload, &sample)) {
        return false;
    }
    for (auto id :
         {eprosima::fastdds::dds::XCDR_DATA_REPRESENTATION, eprosima::fastdds::dds::XCDR2_DATA_REPRESENTATION}) {
        const auto first = encode(ts, &sample, id);
        SerializedPayload_t again(static_cast<uint32_t>(first.size()));
        std::memcpy(again.data, first.data(), first.size());
        again.length = static_cast<uint32_t>(first.size());
        typename TypeSupport::type back;
        check(ts.deserialize(again, &back));
        // Bytes are compared instead of samples, because a NaN that came through intact would
        // still be unequal to itself.
        check(encode(ts, &back, id) == first);
    }
    return true;
}

using Runner = bool (*)(const uint8_t*, std::size_t);

// The position in this table gives the first input byte its meaning, so reordering it points
// existing seeds at other types. With eleven entries, byte 13 picks index 2, PsMovementStatesSv.
const Runner runners[] = {
    run<generated::dds_::brelif::PsStatusSvPubSubType>,
    run<generated::dds_::brelif::SaHealthSvPubSubType>,
    run<generated::dds_::brelif::PsMovementStatesSvPubSubType>,
    run<generated::dds_::brelif::PsFunctionOperationalStateSvPubSubType>,
    run<generated::dds_::brelif::SaStatusSvPubSubType>,
    run<generated::dds_::brelif::PsHealthSvPubSubType>,
    run<generated::dds_::brelif::LcsPtpStatusSvPubSubType>,
    run<generated::dds_::brelif::PsPositionSetPointsSvPubSubType>,
    run<generated::dds_::brelif::PsCmds_PowerOn_InPubSubType>,
    run<generated::dds_::brelvuskif::TrackSvPubSubType>,
    run<generated::dds_::brelvuskif::SiteDataPubSubType>,
};

}  // namespace

std::size_t type_count()
{
    return sizeof runners / sizeof runners[0];
}

bool deserialize_one(const uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return false;
    }
    return runners[data[0] % type_count()](data + 1, size - 1);
}

}  // namespace brelif_fuzz
