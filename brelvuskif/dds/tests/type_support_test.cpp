// Interface B's DDS types: the published layouts, strings and cut payloads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "brelvuskif/dds/SiteDataPubSubType.hpp"
#include "brelvuskif/dds/TrackSvPubSubType.hpp"
#include "mox/testing/ByteBuilder.hpp"

namespace wire = ::generated::dds_::brelvuskif;
using eprosima::fastrtps::rtps::InstanceHandle_t;
using eprosima::fastrtps::rtps::SerializedPayload_t;
using tarn::mox::cdr::ByteOrder;
using tarn::mox::cdr::Version;
using tarn::mox::cdr::testing::ByteBuilder;

namespace {

constexpr auto XCDR1 = eprosima::fastdds::dds::XCDR_DATA_REPRESENTATION;
constexpr auto XCDR2 = eprosima::fastdds::dds::XCDR2_DATA_REPRESENTATION;

// Fills the fields in wire order with 1.0, 2.25, 3.5 and so on up to 16.0. The layout test counts
// the same way, so the order of this list is part of what it checks.
wire::SiteData site()
{
    wire::SiteData s;
    double v = 1.0;
    for (double* d : {&s.air_temperature, &s.air_temperature_lapse_rate, &s.relative_humidity, &s.ambient_pressure,
                      &s.wind_speed, &s.wind_direction, &s.seeing, &s.moon_pos_alt, &s.moon_pos_az, &s.moon_phase,
                      &s.moon_pos_ra, &s.moon_pos_dec, &s.moon_target_distance}) {
        *d = v;
        v += 1.25;
    }
    return s;
}

// The state is a parameter because the tests vary its length and content; the other fields stay
// fixed, which keeps their offsets predictable.
wire::TrackSv track(const std::string& state)
{
    wire::TrackSv t;
    t.common.timestamp = 1.5;
    t.common.quality = true;
    t.common.display_value = "ok";
    t.state = state;
    t.target_alt = 45.0;
    t.target_az = 180.0;
    t.current_alt = 44.5;
    t.current_az = 179.5;
    return t;
}

}  // namespace

// Thirteen doubles take 104 bytes. XCDR1 adds the 4-byte encapsulation header, giving 108; XCDR2
// also puts a 4-byte length before the structure, giving 112.
TEST(BrelvuskifTypeSupport, SiteDataLayouts)
{
    wire::SiteDataPubSubType ts;
    const auto s = site();
    for (auto [id, version, length] :
         {std::tuple{XCDR1, Version::xcdr1, 108u}, std::tuple{XCDR2, Version::xcdr2, 112u}}) {
        ByteBuilder b(ByteOrder::little_endian);
        b.header(version);
        // The XCDR2 length counts what follows it, 13 * 8 = 104, and leaves out its own 4 bytes.
        if (version == Version::xcdr2) {
            b.u32(104);
        }
        double v = 1.0;
        for (int i = 0; i < 13; ++i, v += 1.25) {
            b.f64(v);
        }
        EXPECT_EQ(ts.calculate_serialized_size(&s, id), length);
        // Room for the maximum size, 116, holds either encoding. serialize sets the length
        // actually used, and the comparison below covers that many bytes.
        SerializedPayload_t payload(ts.m_typeSize);
        ASSERT_TRUE(ts.serialize(&s, payload, id));
        EXPECT_EQ(std::vector<uint8_t>(payload.data, payload.data + payload.length), b.bytes);
        wire::SiteData back;
        ASSERT_TRUE(ts.deserialize(payload, &back));
        EXPECT_EQ(back, s);
        // cut in the middle of the last double
        payload.length -= 3;
        // The last double has 5 of its 8 bytes left, so reading must fail instead of giving a
        // partial value. Under XCDR2 the length field still promises 104 bytes.
        EXPECT_FALSE(ts.deserialize(payload, &back));
    }
    EXPECT_EQ(ts.m_typeSize, 116u);
    EXPECT_TRUE(ts.is_bounded());
    EXPECT_STREQ(ts.getName(), "generated::dds_::brelvuskif::SiteData");
}

TEST(BrelvuskifTypeSupport, TrackSvLayoutsAndStrings)
{
    wire::TrackSvPubSubType ts;
    EXPECT_EQ(ts.m_typeSize, 580u);
    EXPECT_FALSE(ts.is_bounded());
    EXPECT_FALSE(ts.is_plain(XCDR2));
    // A false result tells the caller that samples are not built in memory it provides.
    EXPECT_FALSE(ts.construct_sample(nullptr));
    EXPECT_STREQ(ts.getName(), "generated::dds_::brelvuskif::TrackSv");

    const auto t = track("TRACKING");
    ByteBuilder x1(ByteOrder::little_endian);
    // common 0-19; state at 20 ("TRACKING\0" to 33); doubles from 40
    x1.header(Version::xcdr1).f64(1.5).u8(1).pad(3).str("ok").pad(1).str("TRACKING").pad(7);
    // The outer length 72 runs to the end of the last double, 76 - 4. The inner 19 is 8 for the
    // timestamp, 1 for the flag, 3 of padding and 7 for "ok" with its length and NUL; the padding
    // byte after it belongs to the outer structure.
    ByteBuilder x2(ByteOrder::little_endian);
    // DHEADER; common 4-27; state at 28 to 41; doubles from 44
    x2.header(Version::xcdr2).u32(72).u32(19).f64(1.5).u8(1).pad(3).str("ok").pad(1).str("TRACKING").pad(3);
    for (ByteBuilder* b : {&x1, &x2}) {
        // XCDR1 aligns doubles to 8 bytes and XCDR2 to 4, hence 7 padding bytes after the state in
        // one and 3 in the other.
        b->f64(45.0).f64(180.0).f64(44.5).f64(179.5);
    }
    for (auto [id, expected] : {std::pair{XCDR1, &x1.bytes}, std::pair{XCDR2, &x2.bytes}}) {
        SerializedPayload_t payload(1024);
        ASSERT_TRUE(ts.serialize(&t, payload, id));
        EXPECT_EQ(std::vector<uint8_t>(payload.data, payload.data + payload.length), *expected);
        EXPECT_EQ(ts.calculate_serialized_size(&t, id), payload.length);
        wire::TrackSv back;
        ASSERT_TRUE(ts.deserialize(payload, &back));
        EXPECT_EQ(back, t);
    }

    // a state of 1,000 characters goes beyond the maximum size
    const auto long_state = track(std::string(1000, 'x'));
    // The state takes 4 + 1001 bytes from offset 28 and is padded to 1036. Four doubles and the
    // header bring the total to 1072, so a buffer of m_typeSize bytes would be too small and has
    // to be sized per sample.
    const uint32_t size = ts.calculate_serialized_size(&long_state, XCDR2);
    EXPECT_GT(size, 580u);
    SerializedPayload_t payload(size);
    ASSERT_TRUE(ts.serialize(&long_state, payload, XCDR2));
    wire::TrackSv back;
    ASSERT_TRUE(ts.deserialize(payload, &back));
    EXPECT_EQ(back, long_state);

    // a NUL inside the state
    const auto nul = track(std::string("TRA\0CK", 6));
    // The payload still has room for the long sample, so the refusal comes from the content of the
    // string and not from lack of space.
    EXPECT_FALSE(ts.serialize(&nul, payload, XCDR1));
    EXPECT_FALSE(ts.serialize(&nul, payload, XCDR2));
}

TEST(BrelvuskifTypeSupport, NoKeysAndSamplesComeAndGo)
{
    wire::TrackSvPubSubType track_ts;
    wire::SiteDataPubSubType site_ts;
    for (tarn::mox::dds::TopicDataTypeBase* ts : std::vector<tarn::mox::dds::TopicDataTypeBase*>{&track_ts, &site_ts}) {
        InstanceHandle_t handle;
        // A non-zero byte makes the handle differ from a default one, so a compute_key that
        // cleared it would be noticed as well as one that wrote a key.
        handle.value[3] = 9;
        const InstanceHandle_t before = handle;
        SerializedPayload_t payload(16);
        void* sample = ts->create_data();
        EXPECT_FALSE(ts->compute_key(payload, handle, true));
        // The cast names the overload that takes a sample; the line above uses the one that takes
        // a payload. Both must report no key.
        EXPECT_FALSE(ts->compute_key(static_cast<const void*>(sample), handle, true));
        EXPECT_EQ(handle, before);
        ts->delete_data(sample);
        // Deleting null must be harmless, while a real sample goes back to the type support that
        // created it.
        ts->delete_data(nullptr);
    }
}
