// What the messages of Brelif.proto put on the wire: field numbers, wire types,
// packing and the oneof cases of the command families, through the payload
// codec of the adapters.

#include <gtest/gtest.h>

#include <string>

#include <zmq.hpp>

#include "Brelif.pb.h"
#include "BrelifEnumSetters.hpp"
#include "WireBytes.hpp"
#include "mox/wql/payload.hpp"

namespace pb = generated::wql::brelif;
namespace payload = tarn::mox::util::payload;
using brelif::wql::test::bytes;
using brelif::wql::test::hex;
using brelif::wql::test::partialWire;

namespace {

// A complete message encodes alike into a string and into a frame.
std::string encoded(const google::protobuf::MessageLite& msg)
{
    // The checks here are EXPECT and not ASSERT because a fatal assertion needs a function
    // returning void; the caller gets the bytes even after a failure and compares them itself.
    std::string out;
    zmq::message_t frame;
    EXPECT_TRUE(payload::encode(msg, out)) << msg.GetTypeName();
    EXPECT_TRUE(payload::encode(msg, frame)) << msg.GetTypeName();
    EXPECT_EQ(out.size(), msg.ByteSizeLong());
    EXPECT_EQ(frame.to_string(), out);
    return out;
}

// Sets the three values of common, which is required in the status messages and has to be complete
// itself before they encode.
void fillCommon(generated::wql::kivif::CommonSvParameters& common)
{
    common.set_timestamp(1.5);
    common.set_quality(true);
    common.set_display_value("ok");
}

}  // namespace

TEST(MessageEncoding, CommandRequestsAndReplies)
{
    pb::PsCmds_Request psPowerOn;
    // Calling the mutable accessor marks the header present though nothing is in it. It encodes as
    // 0a 00, and without it the request would be refused as incomplete.
    psPowerOn.mutable_header();
    // The request takes ownership of the new object. The empty input still writes its tag and a
    // zero length, 0a 00, which is how the receiver learns the chosen command.
    psPowerOn.mutable_data()->set_allocated_poweron(new pb::PsCmds_PowerOn_In);

    pb::SaCmds_Request saPowerOn;
    saPowerOn.mutable_header();
    saPowerOn.mutable_data()->set_allocated_poweron(new pb::SaCmds_PowerOn_In);

    pb::PsCmds_Request legpos;
    legpos.mutable_header();
    // The key 42 is field 8 with wire type 2, the length is 2, and 08 02 is the mode as field 1
    // with value 2.
    ASSERT_TRUE(pb::checked_set_mode(*legpos.mutable_data()->mutable_setactuationmode(), pb::legpos));

    pb::PsCmds_Return ret;
    auto* out = new pb::PsCmds_PowerOn_Out;
    out->set_retval("OK");
    ret.set_allocated_poweron(out);

    pb::PsCmds_Reply reply;
    // The code is 0 but explicitly set, so it appears on the wire as 08 00 and the header has
    // length 2.
    reply.mutable_header()->set_code(tarn::mox::wql::rr::COMPLETED);
    *reply.mutable_data() = ret;

    struct Case {
        const char* what;
        // This is a reference, so the messages listed below must outlive the table.
        const google::protobuf::MessageLite& msg;
        std::string expected;
    } cases[] = {
        {"PsCmds PowerOn request", psPowerOn, bytes({0x0a, 0x00, 0x12, 0x02, 0x0a, 0x00})},
        {"SaCmds PowerOn request (case 3)", saPowerOn, bytes({0x0a, 0x00, 0x12, 0x02, 0x1a, 0x00})},
        {"PsCmds SetActuationMode legpos", legpos, bytes({0x0a, 0x00, 0x12, 0x04, 0x42, 0x02, 0x08, 0x02})},
        {"PsCmds_Return PowerOn OK", ret, bytes({0x0a, 0x04, 0x0a, 0x02, 0x4f, 0x4b})},
        {"PsCmds_Reply code 0", reply, bytes({0x0a, 0x02, 0x08, 0x00, 0x12, 0x06, 0x0a, 0x04, 0x0a, 0x02, 0x4f, 0x4b})},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(encoded(c.msg)), hex(c.expected)) << c.what;
}

TEST(MessageEncoding, CaseNumbersOfBothServices)
{
    struct Case {
        const google::protobuf::Descriptor* call;
        const google::protobuf::Descriptor* ret;
        const char* method;
        // The numbers belong to the wire format and differ between the services: PowerOn is 1 in
        // PsCmds but 3 in SaCmds. Renumbering one would make peers built with the old numbers read
        // a different command.
        int number;
    } cases[] = {
        {pb::PsCmds_Call::descriptor(), pb::PsCmds_Return::descriptor(), "PowerOn", 1},
        {pb::PsCmds_Call::descriptor(), pb::PsCmds_Return::descriptor(), "SetActuationMode", 8},
        {pb::PsCmds_Call::descriptor(), pb::PsCmds_Return::descriptor(), "SetLegPosition", 11},
        {pb::PsCmds_Call::descriptor(), pb::PsCmds_Return::descriptor(), "GetStateFunction", 12},
        {pb::PsCmds_Call::descriptor(), pb::PsCmds_Return::descriptor(), "InitLinearEncoders", 13},
        {pb::SaCmds_Call::descriptor(), pb::SaCmds_Return::descriptor(), "SetMirrorShape", 1},
        {pb::SaCmds_Call::descriptor(), pb::SaCmds_Return::descriptor(), "SetLegPosition", 2},
        {pb::SaCmds_Call::descriptor(), pb::SaCmds_Return::descriptor(), "PowerOn", 3},
        {pb::SaCmds_Call::descriptor(), pb::SaCmds_Return::descriptor(), "SetActuationMode", 6},
        {pb::SaCmds_Call::descriptor(), pb::SaCmds_Return::descriptor(), "GetStateFunction", 12},
    };
    for (const auto& c : cases) {
        // A call and its return use the same number for a method, so one row checks both
        // descriptors.
        for (const auto* d : {c.call, c.ret}) {
            const auto* f = d->FindFieldByName(c.method);
            // This has to stop the test, since the next lines dereference the pointer.
            ASSERT_NE(f, nullptr) << d->name() << "." << c.method;
            EXPECT_EQ(f->number(), c.number) << d->name() << "." << c.method;
            ASSERT_NE(f->containing_oneof(), nullptr);
            EXPECT_EQ(f->containing_oneof()->name(), d == c.call ? "request" : "reply");
        }
    }
}

// Six elements per array, the bool and both uint16 values 0: fields 2 to 11 take
// 308 bytes, `common` its tag, its length and its content.
TEST(MessageEncoding, PsStatusSvLayout)
{
    pb::PsStatusSv s;
    fillCommon(*s.mutable_common());
    for (int i = 0; i < 6; ++i) {
        s.add_pact_length(i);
        s.add_pact_motor_encoder(i);
        s.add_pact_ext_encoder(i);
        s.add_pact_screw_encoder(i);
        s.add_pact_setpoint(i);
        // Negative values make the sign visible in the four-byte encoding checked at the end.
        s.add_pact_status(-i);
        s.add_pact_health(i);
    }
    // Zero and false are set explicitly because the fields are required; each of the three then
    // takes two bytes, tag and value.
    s.set_linear_encoders_initialized(false);
    s.set_pact_safety_status(0);
    s.set_pact_safety_health(0);
    ASSERT_TRUE(s.IsInitialized());
    const std::size_t common = s.common().ByteSizeLong();
    // Below 128 the length of common fits in one byte, which the sum below and the tag walk both
    // assume.
    ASSERT_LT(common, 128u);
    const std::string out = encoded(s);
    // Five arrays of 2 + 48 bytes, two of 2 + 24 and three scalars of 2 make 250 + 52 + 6 = 308;
    // the other 2 are the tag and length of common.
    EXPECT_EQ(out.size(), 310 + common);

    // Walk the tags: ascending, packed arrays with 8 or 4 bytes per element.
    std::size_t pos = 0;
    // Steps over one field. The low three bits of the tag are the wire type, and type 2 has a
    // length byte before its content. Reading tag and length as single bytes works because the
    // field numbers are below 16 and the payloads below 128.
    auto expectTag = [&](int tag, std::size_t payload) {
        ASSERT_LT(pos, out.size());
        EXPECT_EQ(static_cast<unsigned char>(out[pos]), tag) << "at " << pos;
        pos += 1;
        if ((tag & 7) == 2) {
            EXPECT_EQ(static_cast<std::size_t>(static_cast<unsigned char>(out[pos])), payload)
                << "length of tag " << tag;
            pos += 1;
        }
        pos += payload;
    };
    expectTag(0x0a, common);
    for (int tag : {0x12, 0x1a, 0x22, 0x2a, 0x32}) expectTag(tag, 48);
    expectTag(0x3a, 24);
    expectTag(0x42, 24);
    for (int tag : {0x48, 0x50, 0x58}) expectTag(tag, 1);
    EXPECT_EQ(pos, out.size());
    // two's complement, four bytes: -5 in pact_status
    const std::size_t status = 2 + common + 5 * 50 + 2;
    EXPECT_EQ(hex(out.substr(status + 20, 4)), "fb ff ff ff");
}

// The layout of a field does not depend on the others: these fragments lack
// required fields, so their bytes are the runtime's encoding of what is set.
TEST(MessageEncoding, IntegerWidths)
{
    pb::PsHealthSv h;
    // In groups of seven bits, 65535 is 127, 127 and 3; the first two carry the continuation bit,
    // giving ff ff 03.
    h.set_global_status(65535);  // uint16_t: varint of three bytes
    pb::PsModeSv m;
    m.set_mode(0);  // int32_t: four bytes, also for 0
    pb::SaStatusSv s;
    // The health array is added first but comes out second, because the encoding follows field
    // numbers: 32 is field 6 and 3a is field 7.
    s.add_actuator_health(1);  // uint32_t arrays: four bytes per element
    s.add_actuator_status(-1);

    EXPECT_EQ(hex(partialWire(h)), "18 ff ff 03");
    EXPECT_EQ(hex(partialWire(m)), "15 00 00 00 00");
    EXPECT_EQ(hex(partialWire(s)), "32 04 ff ff ff ff 3a 04 01 00 00 00");
}

TEST(MessageEncoding, ArraysOfEveryElementTypeArePacked)
{
    pb::PsHealthSv h;
    // 300 is 44 + 2 * 128 and becomes ac 02, so the two elements take three bytes. The length of a
    // packed array counts bytes, not elements.
    h.add_field_device_health(300);
    h.add_field_device_health(1);
    h.add_temperature_hexapod(1.0f);
    h.add_encoder_fail(true);
    h.add_encoder_fail(false);
    pb::PsMovementStatesSv ms;
    ASSERT_TRUE(pb::checked_add_actuators_movement_states(ms, generated::wql::vantif::in_position));
    ASSERT_TRUE(pb::checked_add_actuators_movement_states(ms, generated::wql::vantif::moving));

    EXPECT_EQ(hex(partialWire(h)), "12 03 ac 02 01 2a 04 00 00 80 3f 3a 02 01 00");
    EXPECT_EQ(hex(partialWire(ms)), "1a 02 02 01");
}

TEST(MessageEncoding, EmptyArrayWritesNothing)
{
    pb::PsPositionSetPointsSv sp;
    sp.set_absolute(true);
    // Touching the array without adding to it leaves no trace: an empty packed array writes
    // neither tag nor length, so a receiver can't tell it from one that was never touched.
    sp.mutable_setpoint_vector();
    EXPECT_EQ(hex(encoded(sp)), "08 01");
    pb::MirrorShapeSetPoints shape;
    EXPECT_TRUE(shape.IsInitialized());
    EXPECT_EQ(encoded(shape), "");
}

TEST(MessageEncoding, IncompleteMessagesAreRefused)
{
    pb::PsStatusSv s;
    fillCommon(*s.mutable_common());
    s.set_pact_safety_status(7);
    ASSERT_FALSE(s.IsInitialized());
    pb::PsCmds_Reply emptyReply;  // required header missing
    for (const google::protobuf::MessageLite* msg : {static_cast<const google::protobuf::MessageLite*>(&s),
                                                     static_cast<const google::protobuf::MessageLite*>(&emptyReply)}) {
        // The old content shows that a refused encode empties the string, so a caller who ignores
        // the result does not send the previous sample again.
        std::string out = "stale";
        zmq::message_t frame;
        // Never throws, whatever the runtime's own checks.
        EXPECT_FALSE(payload::encode(*msg, out)) << msg->GetTypeName();
        EXPECT_EQ(out, "") << msg->GetTypeName();
        EXPECT_FALSE(payload::encode(*msg, frame)) << msg->GetTypeName();
    }
    // Complete, it travels.
    s.set_linear_encoders_initialized(true);
    s.set_pact_safety_health(0);
    const std::string out = encoded(s);
    // Guards the subtraction below, which would wrap around for a shorter string.
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(hex(out.substr(out.size() - 6)), "48 01 50 07 58 00");
}

TEST(MessageEncoding, CheckedEnumerationSetters)
{
    pb::PsCmds_SetActuationMode_In in;
    // A refused value must not mark the field present, or an incomplete message would pass as
    // complete.
    EXPECT_FALSE(pb::checked_set_mode(in, 3));
    EXPECT_FALSE(in.has_mode());
    EXPECT_TRUE(pb::checked_set_mode(in, pb::mirrorpos));
    // After a valid value, a refused one leaves that value in place.
    EXPECT_FALSE(pb::checked_set_mode(in, -1));
    EXPECT_EQ(in.mode(), pb::mirrorpos);

    pb::SaMovementStatesSv sa;
    EXPECT_FALSE(pb::checked_set_wh_movement_state(sa, 3));
    EXPECT_FALSE(sa.has_wh_movement_state());
    // 0 is a real enumerator and is stored as an element, not taken for a missing value.
    EXPECT_TRUE(pb::checked_add_actuators_movement_states(sa, 0));
    EXPECT_FALSE(pb::checked_add_actuators_movement_states(sa, 17));
    EXPECT_EQ(sa.actuators_movement_states_size(), 1);

    for (int v : {-1, 0, 1, 2, 3, 1 << 30}) EXPECT_EQ(pb::ActuationMode_IsValid(v), v >= 0 && v <= 2) << v;
}

TEST(MessageEncoding, SetAllocatedReplacesTheCase)
{
    pb::PsCmds_Call call;
    call.set_allocated_poweron(new pb::PsCmds_PowerOn_In);
    // Both calls hand over ownership. Setting stop deletes the PowerOn input held so far, so a
    // pointer kept to it would dangle.
    call.set_allocated_stop(new pb::PsCmds_Stop_In);
    EXPECT_EQ(call.request_case(), pb::PsCmds_Call::kStop);
    // Null clears whichever case is set, here stop, although the call names poweroff.
    call.set_allocated_poweroff(nullptr);
    EXPECT_EQ(call.request_case(), pb::PsCmds_Call::REQUEST_NOT_SET);
    EXPECT_EQ(encoded(call), "");
}
