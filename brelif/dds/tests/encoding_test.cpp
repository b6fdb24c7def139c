// Wire bytes of interface A's DDS types: the worked encodings, golden bytes of
// nested structures and of bool, uint16 and enumeration sequences in both
// versions and byte orders, the edge cases of the encoding, and payloads of
// older, shorter forms of the types.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "brelif/dds/LcsPtpStatusSvPubSubType.hpp"
#include "brelif/dds/PsHealthSvPubSubType.hpp"
#include "brelif/dds/PsMovementStatesSvPubSubType.hpp"
#include "brelif/dds/PsPositionSetPointsSvPubSubType.hpp"
#include "brelif/dds/PsStatusSvPubSubType.hpp"
#include "Samples.hpp"
#include "mox/testing/ByteBuilder.hpp"

namespace cdr = tarn::mox::cdr;
namespace wire = ::generated::dds_::brelif;
using brelif_samples::common;
using cdr::ByteOrder;
using cdr::Version;
using cdr::testing::ByteBuilder;
using eprosima::fastrtps::rtps::SerializedPayload_t;
using ::generated::dds_::vantif::MovementState;

namespace {

// TypeSupport::serialize and calculate_serialized_size select the encoding by these representation
// ids, while cdr::Encoder takes a cdr::Version. Tests that go through the type support use the
// ids, the golden tests use the Version.
constexpr auto XCDR1 = eprosima::fastdds::dds::XCDR_DATA_REPRESENTATION;
constexpr auto XML = eprosima::fastdds::dds::XML_DATA_REPRESENTATION;
constexpr auto XCDR2 = eprosima::fastdds::dds::XCDR2_DATA_REPRESENTATION;

// Encodes as a DDS writer would, through the type support. The returned vector starts with the 4
// bytes of the encapsulation header, so body offset n is at index n + 4. The sample has to fit in
// 4096 bytes.
template <class TypeSupport>
std::vector<uint8_t> encode(const typename TypeSupport::type& sample, eprosima::fastdds::dds::DataRepresentationId_t id)
{
    TypeSupport ts;
    SerializedPayload_t payload(4096);
    EXPECT_TRUE(ts.serialize(&sample, payload, id));
    // The calculated size must match to the byte, since a buffer allocated from it has no room to
    // spare; StringsLongOrHoldingNul serializes into exactly such a buffer.
    EXPECT_EQ(ts.calculate_serialized_size(&sample, id), payload.length);
    return std::vector<uint8_t>(payload.data, payload.data + payload.length);
}

// Goes around the type support straight to the encoder, because serialize has no argument for the
// byte order and the golden tests need both.
template <class T>
std::vector<uint8_t> encode_with(const T& sample, Version version, ByteOrder order)
{
    std::vector<uint8_t> buffer(4096);
    cdr::Encoder encoder(buffer.data(), buffer.size(), version, order);
    // The header has to come first: the decoder learns version and byte order from it, and the
    // body's alignment is counted from its end.
    encoder.write_encapsulation();
    cdr::serialize(encoder, sample);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has to
    // return one.
    EXPECT_TRUE(encoder.ok());
    buffer.resize(encoder.length());
    return buffer;
}

// Decodes into the caller's sample without resetting it first, which lets a test pass in a filled
// sample and see what the decoder does with its old values.
template <class TypeSupport>
bool decode(const std::vector<uint8_t>& bytes, typename TypeSupport::type& sample)
{
    TypeSupport ts;
    SerializedPayload_t payload(static_cast<uint32_t>(bytes.size()));
    std::memcpy(payload.data, bytes.data(), bytes.size());
    // The constructor's argument only reserves room; the number of valid bytes has to be set
    // separately.
    payload.length = static_cast<uint32_t>(bytes.size());
    return ts.deserialize(payload, &sample);
}

// common {1.5, true, "ok"} from the current offset: XCDR1 needs it at a multiple of 8.
void common_xcdr1(ByteBuilder& b)
{
    // The f64 fills 0 to 8, the bool 8, padding runs to 12, then the string takes 4 bytes of
    // length and 3 of "ok" with its NUL: 19 bytes in all.
    b.f64(1.5).u8(1).pad(3).str("ok");
}
void common_xcdr2(ByteBuilder& b)
{
    // The same 19 bytes, now preceded by their count. XCDR2 aligns an f64 to 4 only, so it can
    // follow the count directly.
    b.u32(19).f64(1.5).u8(1).pad(3).str("ok");
}

}  // namespace

// Compares the type support's output with bytes laid out by hand, for a full, an empty and an
// overlong sequence.
TEST(BrelifEncoding, WorkedSetPointEncodings)
{
    wire::PsPositionSetPointsSv s;
    s.absolute = true;
    s.setpoint_vector = {1, 2, 3, 4, 5, 6};

    ByteBuilder x2(ByteOrder::little_endian);
    // 56 counts what follows it: 1 for the bool, 3 of padding, 4 for the element count and 6 * 8
    // for the doubles. With the encapsulation header and the count itself that makes 64 bytes.
    x2.header(Version::xcdr2).u32(56).u8(1).pad(3).u32(6);
    ByteBuilder x1(ByteOrder::little_endian);
    x1.header(Version::xcdr1).u8(1).pad(3).u32(6);
    for (double d : s.setpoint_vector) {
        // The doubles start at body offset 12 in XCDR2 and at 8 in XCDR1. Neither needs padding,
        // as XCDR2 aligns them to 4 and 8 is already a multiple of 8.
        x2.f64(d);
        x1.f64(d);
    }
    EXPECT_EQ(encode<wire::PsPositionSetPointsSvPubSubType>(s, XCDR2), x2.bytes);
    EXPECT_EQ(x2.bytes.size(), 64u);
    EXPECT_EQ(encode<wire::PsPositionSetPointsSvPubSubType>(s, XCDR1), x1.bytes);
    EXPECT_EQ(x1.bytes.size(), 60u);
    // id 1 (XML) encodes exactly like XCDR2
    EXPECT_EQ(encode<wire::PsPositionSetPointsSvPubSubType>(s, XML), x2.bytes);

    // An empty sequence still writes its count of 0, so the XCDR2 body length is 1 + 3 + 4 = 8.
    const wire::PsPositionSetPointsSv empty;
    EXPECT_EQ(encode<wire::PsPositionSetPointsSvPubSubType>(empty, XCDR2),
              ByteBuilder(ByteOrder::little_endian).header(Version::xcdr2).u32(8).u8(0).pad(3).u32(0).bytes);
    EXPECT_EQ(encode<wire::PsPositionSetPointsSvPubSubType>(empty, XCDR1),
              ByteBuilder(ByteOrder::little_endian).header(Version::xcdr1).u8(0).pad(3).u32(0).bytes);

    // seven set points: beyond the bound, still encoded and decoded whole
    s.setpoint_vector.push_back(7);
    const auto seven = encode<wire::PsPositionSetPointsSvPubSubType>(s, XCDR2);
    EXPECT_EQ(seven.size(), 72u);
    // max_serialized_size is therefore no upper limit for a payload: the seventh double takes it
    // from 64 to 72 bytes. Buffers have to be sized with calculate_serialized_size.
    EXPECT_GT(seven.size(), wire::PsPositionSetPointsSvPubSubType::max_serialized_size);
    wire::PsPositionSetPointsSv back;
    ASSERT_TRUE(decode<wire::PsPositionSetPointsSvPubSubType>(seven, back));
    EXPECT_EQ(back, s);
}

namespace {

// One type's golden case with the type itself hidden behind std::function, so that different
// sample types can share one vector and one loop.
struct Golden {
    const char* name;
    std::function<std::vector<uint8_t>(Version, ByteOrder)> encode;
    std::function<bool(const std::vector<uint8_t>&)> decodes_back;
    // Appends the body only; the caller has already written the encapsulation header.
    std::function<void(ByteBuilder&, Version)> expected;
};

// The lambdas hold their own copies of the sample, because they are called after the locals of
// goldens() are gone.
template <class TypeSupport>
Golden golden(const char* name, typename TypeSupport::type sample, std::function<void(ByteBuilder&, Version)> expected)
{
    return Golden{name, [sample](Version v, ByteOrder o) { return encode_with(sample, v, o); },
                  [sample](const std::vector<uint8_t>& bytes) {
                      typename TypeSupport::type back;
                      return decode<TypeSupport>(bytes, back) && back == sample;
                  },
                  expected};
}

std::vector<Golden> goldens()
{
    wire::LcsPtpStatusSv lcs;
    lcs.common = common();
    lcs.status = true;

    wire::PsHealthSv health;
    health.common = common();
    // 0x1234 has two different bytes, so a wrong byte order cannot go unnoticed.
    health.field_device_health = {1, 2, 0x1234};
    health.global_status = 5;
    health.global_health = 6;
    health.temperature_hexapod = {0.5f};
    health.degraded_mode = true;
    health.encoder_fail = {true, false, true};

    wire::PsMovementStatesSv moves;
    moves.common = common();
    moves.pact_movement_state = MovementState::moving;
    moves.actuators_movement_states = {MovementState::moving, MovementState::in_position};

    return {
        golden<wire::LcsPtpStatusSvPubSubType>("LcsPtpStatusSv", lcs,
                                               [](ByteBuilder& b, Version v) {
                                                   if (v == Version::xcdr1) {
                                                       common_xcdr1(b);
                                                       b.u8(1);
                                                   } else {
                                                       // 24 is 4 for the inner count, 19 for common and 1
                                                       // for the status, which needs no padding.
                                                       b.u32(24);
                                                       common_xcdr2(b);
                                                       b.u8(1);
                                                   }
                                               }),
        golden<wire::PsHealthSvPubSubType>("PsHealthSv", health,
                                           [](ByteBuilder& b, Version v) {
                                               if (v == Version::xcdr1) {
                                                   common_xcdr1(b);  // ends at 19
                                               } else {
                                                   // Body offsets run to 63 at the end of the last
                                                   // sequence; less the 4 bytes of this count, that
                                                   // gives 59.
                                                   b.u32(59);
                                                   common_xcdr2(b);  // ends at 27
                                               }
                                               // From here both versions share one layout. Common
                                               // ends at 19 or 27, which need the same padding, and
                                               // no later member is wider than 4 bytes. An 8-byte
                                               // member would need separate branches, since only
                                               // XCDR1 aligns it to 8.
                                               b.pad(1).u32(3).u16(1).u16(2).u16(0x1234);
                                               b.u16(5).u16(6);
                                               b.pad(2).u32(1).f32(0.5f);
                                               b.u8(1);
                                               b.pad(3).u32(3).u8(1).u8(0).u8(1);
                                           }),
        golden<wire::PsMovementStatesSvPubSubType>("PsMovementStatesSv", moves,
                                                   [](ByteBuilder& b, Version v) {
                                                       if (v == Version::xcdr1) {
                                                           common_xcdr1(b);
                                                       } else {
                                                           b.u32(40);
                                                           common_xcdr2(b);
                                                       }
                                                       // moving is 1 and in_position is 2 on the wire, each
                                                       // as a u32. The sequence carries just its element
                                                       // count, in XCDR2 too. The XCDR2 length is 4 + 19 +
                                                       // 1 + 4 * 4 = 40.
                                                       b.pad(1).u32(1).u32(2).u32(1).u32(2);
                                                   }),
    };
}

}  // namespace

TEST(BrelifEncoding, GoldenBytesInBothVersionsAndByteOrders)
{
    for (const auto& g : goldens()) {
        for (Version v : {Version::xcdr1, Version::xcdr2}) {
            for (ByteOrder o : {ByteOrder::little_endian, ByteOrder::big_endian}) {
                ByteBuilder b(o);
                b.header(v);
                g.expected(b, v);
                const auto bytes = g.encode(v, o);
                EXPECT_EQ(bytes, b.bytes) << g.name << (v == Version::xcdr1 ? " XCDR1" : " XCDR2")
                                          << (o == ByteOrder::little_endian ? " LE" : " BE");
                // Decodes the handmade bytes rather than the encoder's output, so that an error
                // made alike in encoder and decoder cannot cancel out. Half of the cases are in
                // the byte order foreign to the host.
                EXPECT_TRUE(g.decodes_back(b.bytes)) << g.name;
            }
        }
    }
}

TEST(BrelifEncoding, StringsLongOrHoldingNul)
{
    wire::PsStatusSvPubSubType ts;
    wire::PsStatusSv s;
    s.common.display_value = std::string(300, 'x');
    for (auto id : {XCDR1, XCDR2}) {
        // Exactly the calculated size, so a calculation that comes out too small makes serialize
        // fail here.
        SerializedPayload_t payload(ts.calculate_serialized_size(&s, id));
        ASSERT_TRUE(ts.serialize(&s, payload, id));
        wire::PsStatusSv back;
        ASSERT_TRUE(ts.deserialize(payload, &back));
        EXPECT_EQ(back, s);
    }

    // The explicit length keeps the NUL and the "b"; without it the string would end after "a".
    s.common.display_value = std::string("a\0b", 3);
    SerializedPayload_t payload(1024);
    // An arbitrary mark that shows whether a failed serialize touches the length.
    payload.length = 17;
    EXPECT_FALSE(ts.serialize(&s, payload, XCDR2));
    EXPECT_EQ(payload.length, 17u);  // left as it was
}

TEST(BrelifEncoding, ReceivedValuesOutsideTheirBoundsOrEnumerators)
{
    // more elements than the bound: accepted; an enumeration value outside the enumerators: unchanged
    wire::PsMovementStatesSv s;
    s.pact_movement_state = static_cast<MovementState>(7);
    // Nine elements with all bits set: the value must survive as an unsigned 32-bit number, with
    // no clamping to a known enumerator.
    s.actuators_movement_states.assign(9, static_cast<MovementState>(0xffffffffu));
    for (auto id : {XCDR1, XCDR2}) {
        wire::PsMovementStatesSv back;
        ASSERT_TRUE(
            decode<wire::PsMovementStatesSvPubSubType>(encode<wire::PsMovementStatesSvPubSubType>(s, id), back));
        EXPECT_EQ(back.pact_movement_state, 7u);
        EXPECT_EQ(back, s);
    }

    // a count beyond the bytes left
    wire::PsPositionSetPointsSv sp;
    sp.setpoint_vector = {1, 2};
    auto bytes = encode<wire::PsPositionSetPointsSvPubSubType>(sp, XCDR1);
    // Three doubles would need 24 bytes, but only 16 follow the count. The decoder has to notice
    // this instead of reading past the end.
    bytes[8] = 3;  // count (body offset 4, little-endian)
    EXPECT_FALSE(decode<wire::PsPositionSetPointsSvPubSubType>(bytes, sp));
}

TEST(BrelifEncoding, MembersAnOlderShorterFormLacksReadAsDefaults)
{
    // Decoded into a sample that held every member, as a reader's reused samples do.
    wire::PsStatusSv partly;
    // The expected result of the first case: the two members its payload carries, everything else
    // at its default.
    partly.common.timestamp = 7.5;
    partly.pact_length = {1.5, 2.5};
    // In the first case, 32 is 4 for the inner count, 8 for the timestamp, 4 for the element count
    // and 16 for two doubles. The inner 8 ends common after its timestamp, so the decoder must go
    // on with pact_length there and not read it as the rest of common.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        wire::PsStatusSv expected;
    } cases[] = {
        {"PsStatusSv ends after pact_length, common after its timestamp",
         ByteBuilder(cdr::host_byte_order)
             .header(Version::xcdr2)
             .u32(32)
             .u32(8)
             .f64(7.5)
             .u32(2)
             .f64(1.5)
             .f64(2.5)
             .bytes,
         partly},
        {"an empty PsStatusSv", ByteBuilder(cdr::host_byte_order).header(Version::xcdr2).u32(0).bytes,
         wire::PsStatusSv{}},
        {"common ends before its timestamp",
         ByteBuilder(cdr::host_byte_order).header(Version::xcdr2).u32(4).u32(0).bytes, wire::PsStatusSv{}},
    };
    for (const auto& c : cases) {
        // Filled anew for each case, so a member that the decoder skips without resetting shows up
        // as a difference from the expected defaults.
        wire::PsStatusSv sample = brelif_samples::full<wire::PsStatusSv>();
        ASSERT_TRUE(decode<wire::PsStatusSvPubSubType>(c.bytes, sample)) << c.what;
        EXPECT_EQ(sample, c.expected) << c.what;
    }
}
