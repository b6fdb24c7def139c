// The type supports of interface A as Fast DDS 2.9 uses them: settings, the
// operations of every type, round trips, and registration with a participant.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include "brelif/dds/LcsPtpStatusSvPubSubType.hpp"
#include "brelif/dds/LegPositionSetPointsPubSubType.hpp"
#include "brelif/dds/MirrorShapeSetPointsPubSubType.hpp"
#include "brelif/dds/PsCmds_PowerOn_InPubSubType.hpp"
#include "brelif/dds/PsFunctionOperationalStateSvPubSubType.hpp"
#include "brelif/dds/PsHealthSvPubSubType.hpp"
#include "brelif/dds/PsMovementStatesSvPubSubType.hpp"
#include "brelif/dds/PsPositionSetPointsSvPubSubType.hpp"
#include "brelif/dds/PsStatusSvPubSubType.hpp"
#include "brelif/dds/SaCmds_GetStateFunction_InPubSubType.hpp"
#include "brelif/dds/SaHealthSvPubSubType.hpp"
#include "brelif/dds/SaStatusSvPubSubType.hpp"
#include "Samples.hpp"
#include "mox/dds/xtypes/Registry.hpp"
#include "mox/testing/TestDomain.hpp"

namespace wire = ::generated::dds_::brelif;
namespace fdds = eprosima::fastdds::dds;
using eprosima::fastrtps::rtps::InstanceHandle_t;
using eprosima::fastrtps::rtps::SerializedPayload_t;

namespace {

// The two encodings run through the tests. Fast DDS entry points that take no representation id
// are expected to behave as XCDR1, while calls on the type support itself name the version they
// want.
constexpr auto XCDR1 = fdds::XCDR_DATA_REPRESENTATION;
constexpr auto XCDR2 = fdds::XCDR2_DATA_REPRESENTATION;

// Checks one type support straight after construction, before any participant has seen it. Each
// check is an EXPECT, so one wrong setting does not hide the others, and name goes into most
// messages because the failures of every type are reported at the same lines.
template <class TypeSupport>
void check_settings(const char* name, uint32_t max_size, bool bounded)
{
    TypeSupport ts;
    EXPECT_STREQ(ts.getName(), (std::string("generated::dds_::brelif::") + name).c_str());
    // For an unbounded type this number is no upper limit:
    // ASampleLargerThanTheMaximumTravelsThroughFastDds sends a sample that exceeds it.
    EXPECT_EQ(ts.m_typeSize, max_size) << name;
    // No type here has a key, which is why compute_key and getKey are expected to refuse further
    // down.
    EXPECT_FALSE(ts.m_isGetKeyDefined) << name;
    EXPECT_EQ(ts.is_bounded(), bounded) << name;
    // A plain type could be handed over as raw memory. Both representations must deny it so that
    // samples go through serialize and deserialize.
    EXPECT_FALSE(ts.is_plain()) << name;
    EXPECT_FALSE(ts.is_plain(XCDR2)) << name;
    // Construction in memory supplied by the caller is declined. Null also proves that the answer
    // comes without touching that memory.
    EXPECT_FALSE(ts.construct_sample(nullptr)) << name;
    EXPECT_FALSE(ts.type_identifier()) << name;  // nothing attached for 2.9 to compare
    EXPECT_FALSE(ts.type_object()) << name;
}

}  // namespace

// Pins name, maximum size and boundedness per type, so a change of layout shows up here as a
// changed number. PsStatusSv is unbounded because its common member holds an unbounded string;
// PsPositionSetPointsSv has no such member and counts as bounded.
TEST(BrelifTypeSupport, SettingsReachFastDds)
{
    check_settings<wire::LcsPtpStatusSvPubSubType>("LcsPtpStatusSv", 288, false);
    check_settings<wire::PsStatusSvPubSubType>("PsStatusSv", 628, false);
    check_settings<wire::PsHealthSvPubSubType>("PsHealthSv", 360, false);
    check_settings<wire::PsMovementStatesSvPubSubType>("PsMovementStatesSv", 316, false);
    check_settings<wire::PsFunctionOperationalStateSvPubSubType>("PsFunctionOperationalStateSv", 544, false);
    check_settings<wire::PsPositionSetPointsSvPubSubType>("PsPositionSetPointsSv", 68, true);
    check_settings<wire::SaHealthSvPubSubType>("SaHealthSv", 760, false);
    check_settings<wire::SaStatusSvPubSubType>("SaStatusSv", 804, false);
    check_settings<wire::MirrorShapeSetPointsPubSubType>("MirrorShapeSetPoints", 132, true);
    check_settings<wire::LegPositionSetPointsPubSubType>("LegPositionSetPoints", 140, true);
    check_settings<wire::PsCmds_PowerOn_InPubSubType>("PsCmds_PowerOn_In", 12, true);
    check_settings<wire::SaCmds_GetStateFunction_InPubSubType>("SaCmds_GetStateFunction_In", 12, true);
}

// First the key and sample functions of an unkeyed type, then one round trip through the base
// class entries that carry no representation id.
TEST(BrelifTypeSupport, KeysSamplesAndTheFastDds29Entries)
{
    wire::PsStatusSvPubSubType ts;
    InstanceHandle_t handle;
    // A byte other than zero tells an untouched handle from one that was cleared: the comparison
    // with before would miss a reset if the handle started out empty.
    handle.value[0] = 0x42;
    const InstanceHandle_t before = handle;
    SerializedPayload_t payload(64);
    void* sample = ts.create_data();
    ASSERT_NE(sample, nullptr);
    // A created sample has to equal a value-initialized one, so no member may be left
    // indeterminate.
    EXPECT_EQ(*static_cast<wire::PsStatusSv*>(sample), wire::PsStatusSv{});
    EXPECT_FALSE(ts.compute_key(payload, handle, true));
    EXPECT_FALSE(ts.compute_key(static_cast<const void*>(sample), handle, true));
    EXPECT_FALSE(ts.getKey(sample, &handle, false));
    EXPECT_EQ(handle, before);
    ts.delete_data(sample);
    // Both spellings of the deletion have to accept null without doing anything.
    ts.delete_data(nullptr);
    ts.deleteData(nullptr);

    // the 2.9 entry: XCDR1, sized by the provider
    const auto s = brelif_samples::full<wire::PsStatusSv>();
    // Calls through the base reference take the signatures that Fast DDS itself uses. They want a
    // non-const pointer, hence the const_cast below; s is a const object, so they may only read
    // it.
    fdds::TopicDataType& base = ts;
    const uint32_t size = base.getSerializedSizeProvider(const_cast<wire::PsStatusSv*>(&s))();
    EXPECT_EQ(size, ts.calculate_serialized_size(&s, XCDR1));
    // The payload gets exactly the room the provider asked for. If provider and serializer
    // disagreed by a byte, serialize or the length check below would fail.
    SerializedPayload_t wire(size);
    ASSERT_TRUE(base.serialize(const_cast<wire::PsStatusSv*>(&s), &wire));
    EXPECT_EQ(wire.length, size);
    // The first two bytes of a payload hold the representation id with the high byte first, so the
    // id 0x0001 shows as 0x01 in byte 1.
    EXPECT_EQ(wire.data[1], 0x01);  // CDR_LE
    EXPECT_EQ(wire.encapsulation, CDR_LE);
    void* back = base.createData();
    ASSERT_TRUE(base.deserialize(&wire, back));
    EXPECT_EQ(*static_cast<wire::PsStatusSv*>(back), s);
    base.deleteData(back);
}

namespace {

// Carries no state: it exists only so that the typed suite can run one test body for each type
// support.
template <class TypeSupport>
class RoundTrip : public ::testing::Test {
};

using RoundTripTypes =
    ::testing::Types<wire::PsStatusSvPubSubType, wire::SaStatusSvPubSubType, wire::SaHealthSvPubSubType,
                     wire::PsHealthSvPubSubType, wire::PsMovementStatesSvPubSubType,
                     wire::PsFunctionOperationalStateSvPubSubType, wire::PsPositionSetPointsSvPubSubType,
                     wire::LegPositionSetPointsPubSubType, wire::PsCmds_PowerOn_InPubSubType>;
// Each listed type support needs a nested type and a sample from brelif_samples::full, and that
// sample type must be comparable with ==.
TYPED_TEST_SUITE(RoundTrip, RoundTripTypes);

}  // namespace

// For each encoding the sample is sized, written and read back, then the same bytes are offered
// again at every shorter length.
TYPED_TEST(RoundTrip, BothVersionsDecodeToTheSameSampleAndEveryCutFails)
{
    using Sample = typename TypeParam::type;
    TypeParam ts;
    const Sample s = brelif_samples::full<Sample>();
    for (auto id : {XCDR1, XCDR2}) {
        // The size is asked for once per encoding because the two can differ: XCDR1 aligns 8-byte
        // values to 8 bytes, XCDR2 to 4.
        const uint32_t size = ts.calculate_serialized_size(&s, id);
        SerializedPayload_t payload(size);
        ASSERT_TRUE(ts.serialize(&s, payload, id));
        EXPECT_EQ(payload.length, size);
        Sample back;
        ASSERT_TRUE(ts.deserialize(payload, &back));
        EXPECT_EQ(back, s);

        // the exact size is needed: one byte less does not serialize
        SerializedPayload_t small(size - 1);
        EXPECT_FALSE(ts.serialize(&s, small, id));

        // Only length shrinks, from nothing at all up to size - 1; the buffer still holds the
        // complete bytes. A decoder that ignored length would find valid data behind the cut and
        // succeed, which this loop would report.
        for (uint32_t n = 0; n < size; ++n) {
            payload.length = n;
            // A new sample for each cut keeps a partly decoded one from influencing the next
            // attempt.
            Sample cut;
            EXPECT_FALSE(ts.deserialize(payload, &cut)) << "id " << id << " length " << n;
        }
    }
}

namespace {

// A participant on this process's test domain. Fast DDS 2.9 builds its
// type-object registry on first use without a lock, and a participant uses it
// on Fast DDS's threads as soon as it discovers a typed endpoint of another
// process on the domain: the registry is built before.
fdds::DomainParticipant* testParticipant()
{
    tarn::mox::dds::xtypes::registry();
    // The caller has to check for null and give the participant back to the factory, after
    // deleting the entities it contains.
    return fdds::DomainParticipantFactory::get_instance()->create_participant(tarn::mox::testing::testDomain(),
                                                                              fdds::PARTICIPANT_QOS_DEFAULT);
}

}  // namespace

// Two separate type support objects with the same type name go to one participant. The second
// round meets a name that is already taken and must still be accepted.
TEST(BrelifTypeSupport, TwoTypeSupportsOfOneTypeRegisterOnOneParticipant)
{
    auto* factory = fdds::DomainParticipantFactory::get_instance();
    fdds::DomainParticipant* participant = testParticipant();
    ASSERT_NE(participant, nullptr);
    for (int i = 0; i < 2; ++i) {
        // The TypeSupport built from this pointer owns the object, so it must not be deleted here;
        // type stays usable as long as support lives.
        auto* type = new wire::PsStatusSvPubSubType();
        fdds::TypeSupport support(type);
        // The second round calls this for a type that is already in the process-wide registry, so
        // it also has to be harmless when repeated.
        type->register_type_object_representation();
        EXPECT_EQ(support.register_type(participant), ReturnCode_t::RETCODE_OK) << "registration " << i + 1;
    }
    // The factory refuses to delete a participant that still contains entities, so they go first.
    EXPECT_EQ(participant->delete_contained_entities(), ReturnCode_t::RETCODE_OK);
    EXPECT_EQ(factory->delete_participant(participant), ReturnCode_t::RETCODE_OK);
}

// Sends one sample from a writer to a reader of the same participant. The maximum of this type is
// 544 bytes and the sample is larger, so nothing on the way may treat that maximum as a limit.
TEST(BrelifTypeSupport, ASampleLargerThanTheMaximumTravelsThroughFastDds)
{
    auto* factory = fdds::DomainParticipantFactory::get_instance();
    fdds::DomainParticipant* participant = testParticipant();
    ASSERT_NE(participant, nullptr);
    fdds::TypeSupport support(new wire::PsFunctionOperationalStateSvPubSubType());
    ASSERT_EQ(support.register_type(participant), ReturnCode_t::RETCODE_OK);
    // The process id in the topic name keeps test runs on the same domain from receiving each
    // other's samples.
    auto* topic = participant->create_topic("cdr_type_support_test_" + std::to_string(::getpid()),
                                            support.get_type_name(), fdds::TOPIC_QOS_DEFAULT);
    auto* subscriber = participant->create_subscriber(fdds::SUBSCRIBER_QOS_DEFAULT);
    fdds::DataReaderQos rqos = fdds::DATAREADER_QOS_DEFAULT;
    rqos.reliability().kind = fdds::RELIABLE_RELIABILITY_QOS;
    // Transient local on both sides lets a reader that is matched late still get the sample. The
    // write below does not wait for the match, so a volatile pair could lose it.
    rqos.durability().kind = fdds::TRANSIENT_LOCAL_DURABILITY_QOS;
    auto* reader = subscriber->create_datareader(topic, rqos);
    auto* publisher = participant->create_publisher(fdds::PUBLISHER_QOS_DEFAULT);
    fdds::DataWriterQos wqos = fdds::DATAWRITER_QOS_DEFAULT;
    wqos.durability().kind = fdds::TRANSIENT_LOCAL_DURABILITY_QOS;
    auto* writer = publisher->create_datawriter(topic, wqos);
    ASSERT_TRUE(topic && reader && writer);

    // strings longer than the maximum size counts
    const auto sent = brelif_samples::full<wire::PsFunctionOperationalStateSv>();
    ASSERT_TRUE(writer->write(const_cast<wire::PsFunctionOperationalStateSv*>(&sent)));
    // The time limit turns a lost sample into a failure instead of a hang.
    ASSERT_TRUE(reader->wait_for_unread_message(eprosima::fastrtps::Duration_t(10, 0)));
    wire::PsFunctionOperationalStateSv received;
    fdds::SampleInfo info;
    ASSERT_EQ(reader->take_next_sample(&received, &info), ReturnCode_t::RETCODE_OK);
    EXPECT_TRUE(info.valid_data);
    EXPECT_EQ(received, sent);

    EXPECT_EQ(participant->delete_contained_entities(), ReturnCode_t::RETCODE_OK);
    EXPECT_EQ(factory->delete_participant(participant), ReturnCode_t::RETCODE_OK);
}

// The type support keeps account of decodings per sample address, and collect_decoding hands the
// account over and clears it. failed counts the failures since the last collection; decoded tells
// whether the latest attempt left a usable sample.
TEST(BrelifTypeSupport, DecodingsThatFailedAreKeptForTheReaderToCollect)
{
    wire::PsStatusSvPubSubType ts;
    const auto s = brelif_samples::full<wire::PsStatusSv>();
    SerializedPayload_t good(ts.calculate_serialized_size(&s, XCDR2));
    ASSERT_TRUE(ts.serialize(&s, good, XCDR2));
    // cut receives every byte of the good payload and merely claims one byte less, so the failure
    // comes from the length alone.
    SerializedPayload_t cut(good.length);
    std::memcpy(cut.data, good.data, good.length);
    cut.length = good.length - 1;

    // A sample Fast DDS lends: it says nothing of deserialize's answer.
    void* lent = ts.create_data();
    EXPECT_FALSE(ts.deserialize(cut, lent));
    auto report = ts.collect_decoding(lent);
    EXPECT_EQ(report.failed, 1u);
    EXPECT_FALSE(report.decoded);
    report = ts.collect_decoding(lent);  // collected: nothing more to say
    EXPECT_EQ(report.failed, 0u);
    EXPECT_TRUE(report.decoded);
    ASSERT_TRUE(ts.deserialize(good, lent));
    EXPECT_TRUE(ts.collect_decoding(lent).decoded);

    // The caller's own sample, into which a take skips what fails and decodes the next.
    wire::PsStatusSv own;
    EXPECT_FALSE(ts.deserialize(cut, &own));
    EXPECT_FALSE(ts.deserialize(cut, &own));
    ASSERT_TRUE(ts.deserialize(good, &own));
    report = ts.collect_decoding(&own);
    // Two failures followed by a success give failed 2 and decoded true: the success does not wipe
    // out the count, and the count does not spoil the success.
    EXPECT_EQ(report.failed, 2u);
    EXPECT_TRUE(report.decoded);
    ts.delete_data(lent);
}
