// How received bytes become messages through the payload codec of the
// adapters: repeated fields in either form, the last value or case winning,
// closed enumerations, required fields and bad input.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>

#include "Brelif.pb.h"
#include "WireBytes.hpp"
#include "mox/wql/payload.hpp"

namespace pb = generated::wql::brelif;
namespace payload = tarn::mox::util::payload;
using brelif::wql::test::bytes;
using brelif::wql::test::hex;
using brelif::wql::test::partialWire;

namespace {

// Passes pointer and length apart, as payload::decode takes them; BadInputIsRefused calls that
// function directly for sizes and null pointers that no std::string could carry.
bool decode(google::protobuf::MessageLite& msg, const std::string& wire)
{
    return payload::decode(msg, wire.data(), wire.size());
}

// Builds `common` as it stands inside an outer message: tag 0x0a (field 1, length-delimited), the
// length, then the encoded body. Tests put it in front of their own bytes so that a required
// `common` is not what makes the parse fail.
std::string commonField()
{
    generated::wql::kivif::CommonSvParameters c;
    c.set_timestamp(1.5);
    c.set_quality(true);
    c.set_display_value("ok");
    std::string body;
    EXPECT_TRUE(payload::encode(c, body));
    // The length is written as one byte, which is a valid varint only below 128; keep the body
    // short when adding to it.
    return bytes({0x0a, static_cast<int>(body.size())}) + body;
}

// Meant for complete messages: a refused encode marks the test as failed but does not end it.
// Messages that lack required fields go through partialWire instead.
std::string toBytes(const google::protobuf::MessageLite& msg)
{
    std::string out;
    EXPECT_TRUE(payload::encode(msg, out)) << msg.GetTypeName();
    return out;
}

// The wire holds a double as its eight IEEE 754 bytes, lowest first, so 1.0 (0x3ff0000000000000)
// ends in f0 3f.
const std::string kOne = bytes({0, 0, 0, 0, 0, 0, 0xf0, 0x3f});    // 1.0
const std::string kTwo = bytes({0, 0, 0, 0, 0, 0, 0, 0x40});       // 2.0
const std::string kThree = bytes({0, 0, 0, 0, 0, 0, 0x08, 0x40});  // 3.0

}  // namespace

TEST(MessageParse, RepeatedFieldsPackedUnpackedAndMixed)
{
    pb::PsPositionSetPointsSv sp;
    // Field 2 comes as tag 0x11 (one 8-byte value), then as tag 0x12 with length 0x10 (two values
    // packed), then as 0x11 again. The parser appends in wire order whatever the form, which gives
    // 1, 2, 3, 1.
    ASSERT_TRUE(
        decode(sp, bytes({0x08, 0x01, 0x11}) + kOne + bytes({0x12, 0x10}) + kTwo + kThree + bytes({0x11}) + kOne));
    EXPECT_EQ(std::vector<double>(sp.setpoint_vector().begin(), sp.setpoint_vector().end()),
              (std::vector<double>{1, 2, 3, 1}));

    pb::PsHealthSv h;  // varint, fixed-width and bool arrays, one element per tag
    // The partial parse skips the check for required fields, so the input needs only the arrays
    // under test. In field 2, tag 0x10 brings one varint and 0x12 a packed run; ac 02 is 0x2c + 2
    // * 128 = 300.
    ASSERT_TRUE(h.ParsePartialFromString(bytes({0x10, 0x05, 0x12, 0x02, 0x06, 0x07, 0x10, 0xac, 0x02,  // field 2
                                                0x2d, 0x00, 0x00, 0x80, 0x3f,                          // field 5
                                                0x38, 0x01, 0x3a, 0x01, 0x00})));                      // field 7
    EXPECT_EQ(std::vector<uint32_t>(h.field_device_health().begin(), h.field_device_health().end()),
              (std::vector<uint32_t>{5, 6, 7, 300}));
    EXPECT_EQ(h.temperature_hexapod_size(), 1);
    EXPECT_EQ(h.encoder_fail_size(), 2);
    // Written back packed.
    EXPECT_EQ(hex(partialWire(h)), "12 05 05 06 07 ac 02 2a 04 00 00 80 3f 3a 02 01 00");

    pb::SaStatusSv s;
    // Tag 0x35 is field 6 as a single 4-byte value and 0x32 the same field packed. Four ff bytes
    // read as -1, since the elements are signed and of fixed width.
    ASSERT_TRUE(s.ParsePartialFromString(bytes({0x35, 0xff, 0xff, 0xff, 0xff, 0x32, 0x04, 0x02, 0x00, 0x00, 0x00})));
    EXPECT_EQ(std::vector<int32_t>(s.actuator_status().begin(), s.actuator_status().end()),
              (std::vector<int32_t>{-1, 2}));
}

TEST(MessageParse, EmptyPackedFieldIsAnEmptyArray)
{
    pb::PsPositionSetPointsSv sp;
    // The tag 0x12 with length 0 is well formed and adds no element.
    ASSERT_TRUE(decode(sp, bytes({0x08, 0x00, 0x12, 0x00})));
    EXPECT_EQ(sp.setpoint_vector_size(), 0);
    // An array without elements writes neither tag nor length, so 12 00 does not come back.
    EXPECT_EQ(hex(toBytes(sp)), "08 00");
}

TEST(MessageParse, LastValueAndLastCaseWin)
{
    pb::PsModeSv m;
    // Tag 0x15 is field 2 as a 4-byte value; for a singular scalar the second occurrence
    // overwrites the first.
    ASSERT_TRUE(m.ParsePartialFromString(bytes({0x15, 1, 0, 0, 0, 0x15, 2, 0, 0, 0})));
    EXPECT_EQ(m.mode(), 2);

    pb::PsCmds_Call call;
    // Both entries are members of one oneof: field 1 (0a 00), then field 8 (tag 0x42) holding mode
    // 1. Parsing the second member drops the first.
    ASSERT_TRUE(decode(call, bytes({0x0a, 0x00, 0x42, 0x02, 0x08, 0x01})));
    ASSERT_EQ(call.request_case(), pb::PsCmds_Call::kSetActuationMode);
    EXPECT_EQ(call.setactuationmode().mode(), pb::mirrorpos);

    // The same members in reverse order, into the same object. The two bytes written back show
    // that nothing of the mode survives.
    ASSERT_TRUE(decode(call, bytes({0x42, 0x02, 0x08, 0x01, 0x0a, 0x00})));
    EXPECT_EQ(call.request_case(), pb::PsCmds_Call::kPowerOn);
    EXPECT_EQ(hex(toBytes(call)), "0a 00");

    pb::SaCmds_Return ret;
    // Field 3 arrives with the text "OK" in its field 1, then field 12 (tag 0x62) arrives empty.
    // The text belongs to the dropped case and must not show up as the retval of the new one.
    ASSERT_TRUE(decode(ret, bytes({0x1a, 0x04, 0x0a, 0x02, 0x4f, 0x4b, 0x62, 0x00})));
    EXPECT_EQ(ret.reply_case(), pb::SaCmds_Return::kGetStateFunction);
    EXPECT_FALSE(ret.getstatefunction().has_retval());
}

TEST(MessageParse, ClosedEnumerations)
{
    // In proto2 a number outside the enumeration is not stored in the field but kept among the
    // unknown fields. For a required field this means the message counts as incomplete.
    const std::string common = commonField();
    // pact_movement_state 7: not stored, so the required field is missing.
    pb::PsMovementStatesSv ms;
    EXPECT_FALSE(decode(ms, common + bytes({0x10, 0x07})));
    // Value 1 is stored, then 7 is set aside without touching it, so last-wins holds only for
    // defined values.
    ASSERT_TRUE(ms.ParsePartialFromString(common + bytes({0x10, 0x01, 0x10, 0x07})));
    EXPECT_TRUE(ms.has_pact_movement_state());  // keeps the former value
    EXPECT_EQ(ms.pact_movement_state(), generated::wql::vantif::moving);

    // An undefined element leaves the array shorter and travels on as an unknown field.
    ASSERT_TRUE(decode(ms, common + bytes({0x10, 0x02, 0x1a, 0x03, 0x00, 0x05, 0x02})));
    // The packed run 00 05 02 keeps 0 and 2; the later element moves up to index 1, so positions
    // no longer match those of the sender.
    EXPECT_EQ(ms.actuators_movement_states_size(), 2);
    EXPECT_EQ(ms.actuators_movement_states(1), generated::wql::vantif::in_position);
    // The run shrinks to length 2, and the 5 follows the known fields as an entry of its own, tag
    // 0x18 (field 3, varint).
    EXPECT_EQ(hex(toBytes(ms)), hex(common + bytes({0x10, 0x02, 0x1a, 0x02, 0x00, 0x02, 0x18, 0x05})));

    pb::SaCmds_Request req;
    // Inside `data` (0x12), case 6 (0x32) carries mode 3. The enumeration ends at 2, so the
    // required mode stays unset and the whole request is refused, two levels up.
    EXPECT_FALSE(decode(req, bytes({0x0a, 0x00, 0x12, 0x04, 0x32, 0x02, 0x08, 0x03})));
    // A negative enum value travels as a ten-byte varint, which makes the inner length 0x0b (tag
    // plus ten) and the outer one 0x0d.
    EXPECT_FALSE(decode(req, bytes({0x0a, 0x00, 0x12, 0x0d, 0x32, 0x0b, 0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                    0xff, 0xff, 0x01})));  // -1
    EXPECT_TRUE(decode(req, bytes({0x0a, 0x00, 0x12, 0x04, 0x32, 0x02, 0x08, 0x02})));
}

TEST(MessageParse, NewStructureMessagesAreIncompleteExceptMirrorShapeSetPoints)
{
    // Any message of the schema leads to its file descriptor, so structures added later are
    // checked without being listed here.
    const auto* file = pb::PsStatusSv::descriptor()->file();
    int structures = 0;
    for (int i = 0; i < file->message_type_count(); ++i) {
        const auto* d = file->message_type(i);
        if (d->name().find('_') != std::string::npos) continue;  // command family
        ++structures;
        std::unique_ptr<google::protobuf::Message> msg(
            google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
        // A fresh instance is initialised only if it has no required field; a required field added
        // to or dropped from a structure shows up here by name.
        EXPECT_EQ(msg->IsInitialized(), d->name() == "MirrorShapeSetPoints") << d->name();
    }
    // Guards the name filter: without the count, a loop that skipped too much would still pass.
    EXPECT_EQ(structures, 21);
}

TEST(MessageParse, RequiredFields)
{
    pb::PsStatusSv s;
    s.mutable_common()->set_timestamp(1);
    s.mutable_common()->set_quality(false);
    s.mutable_common()->set_display_value("");
    s.set_pact_safety_status(1);
    s.set_pact_safety_health(1);
    pb::PsStatusSv received;
    EXPECT_FALSE(decode(received, partialWire(s)));  // linear_encoders_initialized missing
    s.set_linear_encoders_initialized(true);
    // The decode also checks that an earlier refused parse into `received` does not spoil the next
    // one.
    EXPECT_TRUE(decode(received, toBytes(s)));
    s.mutable_common()->clear_quality();
    EXPECT_FALSE(decode(received, partialWire(s)));  // inside `common`

    pb::PsCmds_Call call;
    // A oneof with no case chosen is complete, so a call that names no command passes this check.
    EXPECT_TRUE(call.IsInitialized());
    pb::PsCmds_Request req;
    *req.mutable_data() = call;
    EXPECT_FALSE(req.IsInitialized());  // header missing
    // Merely touching the header makes it present, and that is enough because none of its own
    // fields is required.
    req.mutable_header();
    EXPECT_TRUE(req.IsInitialized());
    // Choosing the case brings in its required set points, so a request that was complete becomes
    // incomplete again. `in` points into `req` and must not be used after the parse below, which
    // clears the case.
    auto* in = req.mutable_data()->mutable_setmirrorposition();
    EXPECT_FALSE(req.IsInitialized());
    in->mutable_set_points();
    EXPECT_FALSE(req.IsInitialized());  // `absolute` of the set points
    in->mutable_set_points()->set_absolute(false);
    // toBytes has filled a string of its own before the parse clears `req`, so source and target
    // may be the same message.
    EXPECT_TRUE(decode(req, toBytes(req)));

    pb::SaCmds_SetMirrorShape_In shape;
    EXPECT_FALSE(shape.IsInitialized());
    // `set_points` is required but has no required fields inside, unlike the set points above with
    // `absolute`.
    shape.mutable_set_points();
    EXPECT_TRUE(shape.IsInitialized());

    pb::PsCmds_Reply reply;
    reply.mutable_header()->set_code(tarn::mox::wql::rr::NO_SUCH_METHOD);
    reply.mutable_data()->mutable_stop();
    EXPECT_TRUE(decode(reply, toBytes(reply)));  // neither retval nor exKivException
    // The exception itself is optional, but once present it needs its description.
    reply.mutable_data()->mutable_stop()->mutable_exkivexception();
    EXPECT_FALSE(reply.IsInitialized());
    EXPECT_FALSE(decode(reply, partialWire(reply)));
    // The bytes are `data` (0x12) with case 5 (0x2a) and an empty string in it. The partial parse
    // proves them well formed, so the refusal that follows comes from the missing header alone.
    ASSERT_TRUE(reply.ParsePartialFromString(bytes({0x12, 0x04, 0x2a, 0x02, 0x0a, 0x00})));
    EXPECT_FALSE(decode(reply, bytes({0x12, 0x04, 0x2a, 0x02, 0x0a, 0x00})));  // header missing
    ASSERT_TRUE(decode(reply, bytes({0x0a, 0x02, 0x12, 0x00})));               // a header without code reads as code 0
    EXPECT_FALSE(reply.header().has_code());
    EXPECT_EQ(reply.header().code(), tarn::mox::wql::rr::COMPLETED);
    EXPECT_TRUE(reply.header().has_message());
    // Code 9 without `data` is a complete reply: errors can be sent without naming a command.
    EXPECT_TRUE(decode(reply, bytes({0x0a, 0x02, 0x08, 0x09})));
    EXPECT_EQ(reply.header().code(), tarn::mox::wql::rr::TYPE_HASH_MISMATCH);
    EXPECT_FALSE(reply.has_data());
}

TEST(MessageParse, UnknownFieldsTravelOnAfterTheKnownOnes)
{
    pb::PsModeSv m;
    // The tag a0 06 is 0x20 + 6 * 128 = 800, that is field 100 as a varint, which the message does
    // not define. It stands first in the input.
    ASSERT_TRUE(m.ParsePartialFromString(bytes({0xa0, 0x06, 0x01, 0x15, 0x02, 0x00, 0x00, 0x00})));
    EXPECT_EQ(hex(partialWire(m)), "15 02 00 00 00 a0 06 01");
    // Five bytes for the mode and three for the unknown field; a size that left out the unknown
    // part would not match what is written.
    EXPECT_EQ(m.ByteSizeLong(), 8u);

    pb::PsCmds_PowerOn_In noFields;  // has nothing but unknown fields
    ASSERT_TRUE(decode(noFields, bytes({0x08, 0x05})));
    EXPECT_EQ(hex(toBytes(noFields)), "08 05");
}

TEST(MessageParse, ClearKeepsTheCommonSubMessage)
{
    pb::PsModeSv m;
    auto* common = m.mutable_common();
    common->set_display_value("x");
    m.set_mode(1);
    m.Clear();
    EXPECT_FALSE(m.has_common());
    EXPECT_FALSE(m.has_mode());
    // Clear empties the sub-message in place and drops only its presence, so the next
    // mutable_common returns the same object.
    EXPECT_EQ(m.mutable_common(), common);
    EXPECT_TRUE(common->display_value().empty());
    // A parse clears the target first and then fills the kept object, so a pointer taken earlier
    // stays usable and sees the new values.
    ASSERT_TRUE(decode(m, commonField() + bytes({0x15, 3, 0, 0, 0})));
    EXPECT_EQ(m.mutable_common(), common);
    EXPECT_EQ(common->display_value(), "ok");
}

TEST(MessageParse, BadInputIsRefused)
{
    // An empty header and `data` with an empty case 1: the smallest request that is accepted.
    // Several cases below are this one with a single fault added.
    const std::string valid = bytes({0x0a, 0x00, 0x12, 0x02, 0x0a, 0x00});
    const std::string cases[] = {
        bytes({0x0a, 0x00, 0x12, 0x02, 0x0a}),  // truncated inside `data`
        bytes({0x0a, 0x05, 0x00}),              // length beyond the end
        bytes({0x0f}),                          // wire type 7
        bytes({0x00, 0x00}),                    // field number 0
        bytes({0x0a, 0x00, 0x12, 0x02, 0x0a, 0x00, 0x50, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
               0x01}),                                      // varint of 11 bytes
        bytes({0x0a, 0x00, 0x12, 0x02, 0x0a, 0x00, 0x0c}),  // end group without start
        bytes({0x0a, 0x00}),                                // `data` missing
    };
    pb::PsCmds_Request req;
    // Shows that the base is accepted, so a refusal below is due to the fault.
    ASSERT_TRUE(decode(req, valid));
    for (const auto& c : cases) EXPECT_FALSE(decode(req, c)) << hex(c);

    // A count beyond int is refused before a byte is read.
    EXPECT_FALSE(payload::decode(req, valid.data(), static_cast<std::size_t>(INT_MAX) + 1));
    // Cast to int, SIZE_MAX would be -1. The buffer has only six bytes, so the size has to be
    // checked before any cast or read.
    EXPECT_FALSE(payload::decode(req, valid.data(), SIZE_MAX));
    EXPECT_FALSE(payload::decode(req, valid.data(), (std::size_t{1} << 32) + valid.size()));  // wraps to valid.size()

    // No bytes: a message of optional fields only, never a null pointer with bytes.
    EXPECT_FALSE(payload::decode(req, nullptr, 0));  // header and data missing
    EXPECT_FALSE(payload::decode(req, nullptr, 1));
    pb::MirrorShapeSetPoints shape;
    // An empty string_view or vector may hand over null with size 0, and that must still mean a
    // valid empty message.
    EXPECT_TRUE(payload::decode(shape, nullptr, 0));
}

namespace {

// Collects the runtime's log records while alive.
class ProtobufLogCapture {
public:
    // The log handler is one per process, so the former one is kept and put back. Captures may
    // nest but must end in reverse order.
    ProtobufLogCapture() { previous_ = google::protobuf::SetLogHandler(&ProtobufLogCapture::handle); }
    ~ProtobufLogCapture() { google::protobuf::SetLogHandler(previous_); }
    // The handler is a plain function pointer without context, so the text lives in a static that
    // outlasts the object. Clear it before relying on its content.
    static std::string& text()
    {
        static std::string t;
        return t;
    }

private:
    static void handle(google::protobuf::LogLevel, const char*, int, const std::string& message)
    {
        text() += message + "\n";
    }
    google::protobuf::LogHandler* previous_;
};

}  // namespace

// Garbage and damaged encodings: a decoder says no, never crashes, and what it
// accepts encodes and decodes again.
TEST(MessageParse, GarbageReplay)
{
    pb::PsStatusSv status;
    status.mutable_common()->set_timestamp(2);
    status.mutable_common()->set_quality(true);
    status.mutable_common()->set_display_value("status");
    for (int i = 0; i < 6; ++i) {
        // Values from -3 to 2 put negative numbers among the encodings to be damaged.
        status.add_pact_length(i);
        status.add_pact_status(i - 3);
    }
    status.set_linear_encoders_initialized(true);
    status.set_pact_safety_status(300);
    status.set_pact_safety_health(1);
    pb::PsMovementStatesSv states;
    *states.mutable_common() = status.common();
    states.set_pact_movement_state(generated::wql::vantif::moving);
    states.add_actuators_movement_states(generated::wql::vantif::in_position);
    pb::SaCmds_Reply reply;
    reply.mutable_header()->set_code(tarn::mox::wql::rr::UNHANDLED_EXCEPTION);
    reply.mutable_header()->set_message("boom");
    reply.mutable_data()->mutable_setlegposition()->mutable_exkivexception()->set_desc("d");
    pb::PsCmds_Request request;
    request.mutable_header();
    request.mutable_data()->mutable_setlegposition()->mutable_set_points()->set_absolute(true);
    request.mutable_data()->mutable_setlegposition()->mutable_set_points()->add_setpoint_vector(1);

    const google::protobuf::Message* seeds[] = {&status, &states, &reply, &request};
    // A fixed start makes a failing run repeatable. It must not be 0, since shifts and xors would
    // then yield 0 for ever.
    uint64_t x = 0x9e3779b97f4a7c15ull;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    ProtobufLogCapture quiet;  // bad UTF-8 is logged
    int accepted = 0;
    for (const auto* seed : seeds) {
        const std::string good = toBytes(*seed);
        std::unique_ptr<google::protobuf::Message> msg(seed->New());
        ASSERT_TRUE(decode(*msg, good));
        // 3000 rounds give 1000 of each kind of damage per seed message. `msg` is reused
        // throughout, so leftovers of a refused parse are tested as well.
        for (int round = 0; round < 3000; ++round) {
            std::string input;
            switch (round % 3) {
            case 0:  // random bytes
                input.resize(next() % 48);
                for (auto& c : input) c = static_cast<char>(next());
                break;
            case 1:  // flipped bytes
                input = good;
                // The mask lies between 1 and 255, so a flip does change its byte; two flips at
                // one position can still cancel out.
                for (int k = 0; k < 3; ++k) input[next() % input.size()] ^= static_cast<char>(1 + next() % 255);
                break;
            default:  // truncated
                // The length runs from 0 to size - 1, so at least the last byte is cut off.
                input = good.substr(0, next() % good.size());
            }
            // Refusal is a valid outcome here; only accepted input has more to prove.
            if (!decode(*msg, input)) continue;
            ++accepted;
            const std::string again = toBytes(*msg);
            std::unique_ptr<google::protobuf::Message> copy(seed->New());
            EXPECT_TRUE(decode(*copy, again)) << seed->GetTypeName() << ": " << hex(input);
        }
    }
    // If all input were refused, the encode and decode checks above would have passed without
    // running.
    EXPECT_GT(accepted, 0);
}

TEST(MessageParse, InvalidUtf8IsLoggedAndTravelsUnchanged)
{
    // The bytes ff and fe occur in no valid UTF-8 text.
    const std::string bad = bytes({0x4f, 0xff, 0xfe});
    struct Case {
        std::unique_ptr<google::protobuf::Message> msg;
        const char* field;
    };
    Case cases[2];
    auto* state = new pb::PsFunctionOperationalStateSv;
    state->mutable_common()->set_timestamp(0);
    state->mutable_common()->set_quality(true);
    state->mutable_common()->set_display_value("");
    state->set_state(bad);
    cases[0] = {std::unique_ptr<google::protobuf::Message>(state),
                "generated.wql.brelif.PsFunctionOperationalStateSv.state"};
    auto* out = new pb::SaCmds_GetStateFunction_Out;
    out->set_retval(bad);
    cases[1] = {std::unique_ptr<google::protobuf::Message>(out),
                "generated.wql.brelif.SaCmds_GetStateFunction_Out.retval"};

    for (auto& c : cases) {
        ProtobufLogCapture capture;
        // Text from an earlier capture would otherwise satisfy the search below.
        ProtobufLogCapture::text().clear();
        std::string wire;
        ASSERT_TRUE(payload::encode(*c.msg, wire));
        // The encode succeeds and the fault is only reported, under the full name of the field.
        EXPECT_NE(ProtobufLogCapture::text().find(c.field), std::string::npos) << ProtobufLogCapture::text();
        EXPECT_NE(wire.find(bad), std::string::npos);

        // Cleared again so that the next match comes from the decode and not from the encode.
        ProtobufLogCapture::text().clear();
        std::unique_ptr<google::protobuf::Message> received(c.msg->New());
        ASSERT_TRUE(decode(*received, wire));
        EXPECT_NE(ProtobufLogCapture::text().find(c.field), std::string::npos) << ProtobufLogCapture::text();
        EXPECT_EQ(received->SerializePartialAsString(), wire);
    }
}
