// The codec on its own: alignment and headers of both versions in both byte
// orders, and the decoder's answers to bad input.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mox/cdr/Decoder.hpp"
#include "mox/cdr/Encoder.hpp"
#include "mox/cdr/SizeCalculator.hpp"
#include "mox/testing/ByteBuilder.hpp"

namespace cdr = tarn::mox::cdr;
using cdr::ByteOrder;
using cdr::Version;
using cdr::testing::ByteBuilder;

namespace {

// A structure of mixed values, written by hand against the codec.
struct Mixed {
    bool flag = true;
    // The double follows a single byte, so it needs padding to reach body offset 8: seven bytes
    // under XCDR1, three under XCDR2, where the DHEADER already takes the first four.
    double value = 2.5;
    // Three elements end at body offset 26, so the string length after them has to be padded to
    // 28.
    std::vector<uint16_t> shorts{1, 2, 3};
    std::string text = "abc";
    std::vector<double> doubles{};
    // Each element takes a whole byte on the wire: two of them end at body offset 46, and the
    // int32 after them is padded to 48.
    std::vector<bool> bits{true, false};
    int32_t last = -2;
};

// The order of the calls is the wire format, so size(), read() and expected() must keep the same
// order. What begin_type returns goes back to end_type because the DHEADER of XCDR2 holds the
// length of the members, known only after the last one is written.
void write(cdr::Encoder& e, const Mixed& m)
{
    const auto type = e.begin_type();
    e.write(m.flag);
    e.write(m.value);
    e.write(m.shorts);
    e.write(m.text);
    e.write(m.doubles);
    e.write(m.bits);
    e.write(m.last);
    e.end_type(type);
}

// Mirrors write() without a buffer: each add moves the offset past padding and member, so order
// counts here too. The default values end at 52 in both versions, as the seven padding bytes of
// XCDR1 before the double equal the DHEADER plus three padding bytes of XCDR2.
std::size_t size(const cdr::SizeCalculator& c, const Mixed& m)
{
    std::size_t offset = 0;
    c.begin_type(offset);
    c.add(m.flag, offset);
    c.add(m.value, offset);
    c.add(m.shorts, offset);
    c.add(m.text, offset);
    c.add(m.doubles, offset);
    c.add(m.bits, offset);
    c.add(m.last, offset);
    return offset;
}

// Reads only the first `known` members, as an older reader of the type would;
// answers how many members were read.
uint32_t read(cdr::Decoder& d, Mixed& m, uint32_t known = 7)
{
    return d.read_type([&](cdr::Decoder& md, uint32_t id) {
        // Answering false tells the decoder that this reader does not know the member. With known
        // = 2, ids 0 and 1 are read and the result is 2.
        if (id >= known) {
            return false;
        }
        switch (id) {
        case 0:
            md.read(m.flag);
            break;
        case 1:
            md.read(m.value);
            break;
        case 2:
            md.read(m.shorts);
            break;
        case 3:
            md.read(m.text);
            break;
        case 4:
            md.read(m.doubles);
            break;
        case 5:
            md.read(m.bits);
            break;
        // As long as known is at most 7, only id 6 arrives here.
        default:
            md.read(m.last);
            break;
        }
        return true;
    });
}

// The layout is spelled out with explicit padding, so a mistake shared by Encoder and Decoder
// still shows, which a round trip alone would hide.
std::vector<uint8_t> expected(Version v, ByteOrder o)
{
    ByteBuilder b(o);
    b.header(v);
    // The DHEADER value 48 counts only what follows it: the members end at body offset 52, less
    // its own four bytes. With the encapsulation header both versions come to 56 bytes.
    if (v == Version::xcdr1) {
        // flag 0; double at 8; count at 16, shorts 20-26; string length at 28; "abc\0" 32-36;
        // empty doubles: count only (no padding for no element); bits count 40, bytes 44-46; int at 48
        b.u8(1).pad(7).f64(2.5).u32(3).u16(1).u16(2).u16(3).pad(2).str("abc").u32(0).u32(2).u8(1).u8(0).pad(2).i32(-2);
    } else {
        // DHEADER; flag at 4; double at 8 (4-aligned)
        b.u32(48)
            .u8(1)
            .pad(3)
            .f64(2.5)
            .u32(3)
            .u16(1)
            .u16(2)
            .u16(3)
            .pad(2)
            .str("abc")
            .u32(0)
            .u32(2)
            .u8(1)
            .u8(0)
            .pad(2)
            .i32(-2);
    }
    return b.bytes;
}

struct Encoding {
    Version version;
    ByteOrder order;
};

class CodecEncodings : public ::testing::TestWithParam<Encoding> {};

}  // namespace

TEST_P(CodecEncodings, WritesGoldenBytesSizesThemAndReadsThemBack)
{
    const auto [version, order] = GetParam();
    // The non-zero fill exposes a byte that the encoder counts in its length but never writes.
    std::vector<uint8_t> buffer(128, 0xee);
    cdr::Encoder e(buffer.data(), buffer.size(), version, order);
    e.write_encapsulation();
    write(e, Mixed{});
    ASSERT_TRUE(e.ok());
    buffer.resize(e.length());
    EXPECT_EQ(buffer, expected(version, order));
    // The calculator leaves out the encapsulation header, hence 52 + 4 = 56.
    EXPECT_EQ(size(cdr::SizeCalculator(version), Mixed{}) + 4, buffer.size());

    cdr::Decoder d(buffer.data(), buffer.size());
    ASSERT_TRUE(d.read_encapsulation());
    EXPECT_EQ(d.version(), version);
    EXPECT_EQ(d.byte_order(), order);
    // Every member starts with a value other than the one written, so none can pass without being
    // read. The 9.0 has to disappear when a count of 0 is decoded.
    Mixed m{false, 0, {}, "", {9.0}, {}, 0};
    EXPECT_EQ(read(d, m), 7u);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(m.flag, true);
    EXPECT_EQ(m.value, 2.5);
    EXPECT_EQ(m.shorts, (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(m.text, "abc");
    EXPECT_TRUE(m.doubles.empty());
    EXPECT_EQ(m.bits, (std::vector<bool>{true, false}));
    EXPECT_EQ(m.last, -2);
    EXPECT_EQ(d.remaining(), 0u);
}

INSTANTIATE_TEST_SUITE_P(AllFour, CodecEncodings,
                         ::testing::Values(Encoding{Version::xcdr1, ByteOrder::little_endian},
                                           Encoding{Version::xcdr1, ByteOrder::big_endian},
                                           Encoding{Version::xcdr2, ByteOrder::little_endian},
                                           Encoding{Version::xcdr2, ByteOrder::big_endian}),
                         [](const ::testing::TestParamInfo<Encoding>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names; the first case becomes xcdr1_le.
                             return std::string(info.param.version == Version::xcdr1 ? "xcdr1" : "xcdr2") +
                                    (info.param.order == ByteOrder::little_endian ? "_le" : "_be");
                         });

TEST(Codec, EncapsulationIdentifiersOutsideTheFourAreRefused)
{
    for (const auto& header : std::vector<std::vector<uint8_t>>{
             {0x00, 0x00, 0, 0}, {0x00, 0x01, 0, 0}, {0x00, 0x08, 0, 0}, {0x00, 0x09, 0, 0}}) {
        cdr::Decoder d(header.data(), header.size());
        // The cast prints a number; a uint8_t would be streamed as a character.
        EXPECT_TRUE(d.read_encapsulation()) << int(header[1]);
    }
    // parameter lists, PLAIN_CDR2, PL_CDR2, a non-zero first byte, too short
    for (const auto& header : std::vector<std::vector<uint8_t>>{{0x00, 0x02, 0, 0},
                                                                {0x00, 0x03, 0, 0},
                                                                {0x00, 0x06, 0, 0},
                                                                {0x00, 0x07, 0, 0},
                                                                {0x00, 0x0a, 0, 0},
                                                                {0x00, 0x0b, 0, 0},
                                                                {0x01, 0x01, 0, 0},
                                                                {0x00, 0x01, 0}}) {
        cdr::Decoder d(header.data(), header.size());
        EXPECT_FALSE(d.read_encapsulation()) << int(header[0]) << "/" << int(header[1]);
        // The refusal must also stay in the decoder's state, since some callers look only at ok()
        // at the end. The last header has an accepted identifier but three bytes instead of four.
        EXPECT_FALSE(d.ok());
    }
}

TEST(Codec, EncoderStopsAtItsCapacityAndRefusesNulInStrings)
{
    std::vector<uint8_t> buffer(64, 0xee);
    // Runs through capacities 0 to 55, each too small for the 56 bytes. The buffer needs no refill
    // between rounds: capacities only grow, so bytes from the current capacity on must still hold
    // 0xee from the start.
    for (std::size_t capacity = 0; capacity < expected(Version::xcdr2, ByteOrder::little_endian).size(); ++capacity) {
        cdr::Encoder e(buffer.data(), capacity, Version::xcdr2);
        e.write_encapsulation();
        write(e, Mixed{});
        EXPECT_FALSE(e.ok()) << capacity;
        for (std::size_t i = capacity; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], 0xee) << "wrote past capacity " << capacity;
        }
    }
    Mixed m;
    // The explicit length keeps all three characters; built from the literal alone, the string
    // would end at "a".
    m.text = std::string("a\0b", 3);
    // The 64 bytes are more than this value needs, so only the embedded NUL can make the encoder
    // fail.
    cdr::Encoder e(buffer.data(), buffer.size(), Version::xcdr1);
    write(e, m);
    EXPECT_FALSE(e.ok());
}

namespace {

struct BadBody {
    const char* what;
    std::vector<uint8_t> body;  // after an XCDR1 little-endian header
};

// `left`: the bytes the decoder has not read yet.
bool decode_string(const std::vector<uint8_t>& body, std::string& out, std::size_t* left = nullptr)
{
    std::vector<uint8_t> bytes{0x00, 0x01, 0, 0};
    bytes.insert(bytes.end(), body.begin(), body.end());
    cdr::Decoder d(bytes.data(), bytes.size());
    // The result can be ignored because the header above is fixed and valid; ok() reflects the
    // body alone.
    d.read_encapsulation();
    d.read(out);
    if (left != nullptr) *left = d.remaining();
    return d.ok();
}

}  // namespace

TEST(Codec, StringsNeedTheirTerminatingNulAndNoOther)
{
    struct GoodBody {
        const char* what;
        std::vector<uint8_t> body;
        std::string expected;
        std::size_t left;  // what follows the string stays unread
    };
    // The count includes the NUL: 3 covers 'a', 'b' and 0, leaving the 7 unread. In the last case
    // only the four length bytes are consumed, so 6 of 10 remain.
    const std::vector<GoodBody> good{
        {"only the NUL", {1, 0, 0, 0, 0}, "", 0},
        {"characters and NUL", {3, 0, 0, 0, 'a', 'b', 0, 7}, "ab", 1},
        // Our encoder never writes a length of 0; other CDR implementations read it as empty.
        {"length 0", {0, 0, 0, 0}, "", 0},
        {"length 0 before more data", {0, 0, 0, 0, 2, 0, 0, 0, 'x', 0}, "", 6},
    };
    for (const auto& c : good) {
        // A non-empty start proves that an empty string on the wire clears the target.
        std::string out = "unchanged";
        std::size_t left = 0;
        EXPECT_TRUE(decode_string(c.body, out, &left)) << c.what;
        EXPECT_EQ(out, c.expected) << c.what;
        EXPECT_EQ(left, c.left) << c.what;
    }
    // A correct final NUL does not excuse one inside the counted characters. The length 0xffffffff
    // also checks that the bounds test does not wrap around when the length is added to a
    // position.
    const std::vector<BadBody> bad{
        {"missing NUL", {3, 0, 0, 0, 'a', 'b', 'c'}},      {"length 1, no bytes left", {1, 0, 0, 0}},
        {"NUL inside", {4, 0, 0, 0, 'a', 0, 'c', 0}},      {"longer than the bytes", {9, 0, 0, 0, 'a', 'b', 0}},
        {"huge length", {0xff, 0xff, 0xff, 0xff, 'a', 0}}, {"truncated length", {3, 0}},
    };
    for (const auto& c : bad) {
        std::string out;
        EXPECT_FALSE(decode_string(c.body, out)) << c.what;
    }
}

TEST(Codec, BadBooleansAndOversizedCountsFailWithoutAllocating)
{
    // A boolean on the wire must be 0 or 1; the 2 is refused rather than taken as true.
    const std::vector<uint8_t> two{0x00, 0x01, 0, 0, 2};
    cdr::Decoder d1(two.data(), two.size());
    d1.read_encapsulation();
    bool b = false;
    d1.read(b);
    EXPECT_FALSE(d1.ok());

    const std::vector<uint8_t> bits{0x00, 0x01, 0, 0, 2, 0, 0, 0, 1, 7};
    cdr::Decoder d2(bits.data(), bits.size());
    d2.read_encapsulation();
    std::vector<bool> v;
    d2.read(v);
    EXPECT_FALSE(d2.ok());
    // The first element, 1, was valid before the 7 failed, yet no partial result may reach the
    // caller.
    EXPECT_TRUE(v.empty());

    // four billion doubles announced, eight bytes present
    const std::vector<uint8_t> many{0x00, 0x01, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int kind = 0; kind < 2; ++kind) {
        cdr::Decoder d(many.data(), many.size());
        d.read_encapsulation();
        std::vector<double> doubles;
        std::vector<bool> flags;
        kind == 0 ? d.read(doubles) : d.read(flags);
        EXPECT_FALSE(d.ok());
        // Only one vector is read into per round, so the sum is that vector's capacity. Zero means
        // the count was checked against the bytes left before any storage was reserved.
        EXPECT_EQ(doubles.capacity() + flags.capacity(), 0u);
    }
}

TEST(Codec, DheaderBoundsTheStructureAndSkipsMembersNotKnown)
{
    std::vector<uint8_t> buffer(128);
    cdr::Encoder e(buffer.data(), buffer.size(), Version::xcdr2);
    e.write_encapsulation();
    write(e, Mixed{});
    e.write(int32_t{77});  // what follows the structure
    buffer.resize(e.length());

    // a reader that knows only the first two members skips the rest
    cdr::Decoder d(buffer.data(), buffer.size());
    d.read_encapsulation();
    Mixed m{false, 0, {}, "", {}, {}, 0};
    // The skip has to land on body offset 52, the end given by the DHEADER, or the 77 read next
    // would come out wrong.
    EXPECT_EQ(read(d, m, 2), 2u);
    int32_t after = 0;
    d.read(after);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(m.value, 2.5);
    EXPECT_TRUE(m.shorts.empty());
    EXPECT_EQ(after, 77);

    // a DHEADER larger than the bytes left
    auto too_long = buffer;
    // Index 4 follows the encapsulation header and is the low byte of a little-endian DHEADER. It
    // now announces 255 bytes where 52 are left.
    too_long[4] = 0xff;
    cdr::Decoder d2(too_long.data(), too_long.size());
    d2.read_encapsulation();
    read(d2, m);
    EXPECT_FALSE(d2.ok());

    // a DHEADER that ends after the second member (a writer with an older form
    // of the type): two members read, the others are left to the caller
    auto older = buffer;
    // Flag, three padding bytes and the double make 12, so the structure ends exactly between two
    // members, which is no error.
    older[4] = 12;
    cdr::Decoder d4(older.data(), older.size());
    d4.read_encapsulation();
    // Distinct starting values show that members absent from the data are left untouched rather
    // than reset.
    Mixed kept{false, 0, {7}, "kept", {}, {}, 5};
    EXPECT_EQ(read(d4, kept), 2u);
    ASSERT_TRUE(d4.ok());
    EXPECT_EQ(kept.value, 2.5);
    EXPECT_EQ(kept.shorts, std::vector<uint16_t>{7});
    EXPECT_EQ(kept.last, 5);

    // a DHEADER shorter than the members: a member may not run past it
    auto too_short = buffer;
    // The end moves to body offset 18, halfway through the count of the shorts at 16-19. Unlike
    // the 12 above, this cuts a member, so the decoding must fail although more bytes follow in
    // the buffer.
    too_short[4] = 14;  // ends inside the shorts
    cdr::Decoder d3(too_short.data(), too_short.size());
    d3.read_encapsulation();
    read(d3, m);
    EXPECT_FALSE(d3.ok());
}

TEST(Codec, EveryTruncationOfAValidEncodingFails)
{
    // XCDR1 has no DHEADER, so running out of bytes cannot pass for an older writer's shorter
    // type. Under XCDR2 the DHEADER still announces 48 bytes and exceeds what a cut buffer holds.
    for (const auto& enc :
         {Encoding{Version::xcdr1, ByteOrder::big_endian}, Encoding{Version::xcdr2, ByteOrder::little_endian}}) {
        const auto whole = expected(enc.version, enc.order);
        for (std::size_t n = 0; n < whole.size(); ++n) {
            cdr::Decoder d(whole.data(), n);
            Mixed m;
            // Below four bytes the header itself fails and the body is not tried; ok() must be
            // false on both paths.
            if (d.read_encapsulation()) {
                read(d, m);
            }
            EXPECT_FALSE(d.ok()) << n;
        }
    }
}
