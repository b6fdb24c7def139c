// The DDS adapters of interface B: TrackSv and SiteData over their DDS samples.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "brelvuskif/ddsimpl/SiteData.hpp"
#include "brelvuskif/ddsimpl/TrackSv.hpp"
#include "mox/testing/PlainCommon.hpp"
#include "mox/MoxException.hpp"

namespace {

namespace impl = generated::ddsimpl::brelvuskif;
using tarn::mox::icd::dds::noOpDeleter;

// Other implementations of the model's types, as another flavour would have.
using kivif::testing::PlainCommon;

// Holds the values in plain fields with no DDS sample behind them, so assigning one to an adapter
// has to go through the virtual getters and setters of the model.
class PlainTrack : public brelvuskif::TrackSv {
public:
    PlainTrack() = default;
    // Declaring this constructor suppresses the implicit default one, which is why both are
    // written out. The copy is shallow for common: clone() shares that object with its source.
    PlainTrack(const PlainTrack&) = default;
    std::unique_ptr<brelvuskif::TrackSv> clone() const override { return std::make_unique<PlainTrack>(*this); }
    // The type has no key, so even an object compared with itself is unequal, and cloneKey() gives
    // an empty object.
    bool keyEquals(const brelvuskif::TrackSv&) const override { return false; }
    std::unique_ptr<brelvuskif::TrackSv> cloneKey() const override { return std::make_unique<PlainTrack>(); }
    bool hasKey() const override { return false; }
    std::shared_ptr<kivif::CommonSvParameters> getCommon() const override { return common; }
    void setCommon(const std::shared_ptr<kivif::CommonSvParameters>& v) override { common = v; }
    std::string getState() const override { return state; }
    void setState(const std::string& v) override { state = v; }
    double getTarget_alt() const override { return target_alt; }
    void setTarget_alt(double v) override { target_alt = v; }
    double getTarget_az() const override { return target_az; }
    void setTarget_az(double v) override { target_az = v; }
    double getCurrent_alt() const override { return current_alt; }
    void setCurrent_alt(double v) override { current_alt = v; }
    double getCurrent_az() const override { return current_az; }
    void setCurrent_az(double v) override { current_az = v; }

    // Public so that tests fill them without the setters. common starts out null, the state that
    // the refused assignment below depends on.
    std::shared_ptr<kivif::CommonSvParameters> common;
    std::string state;
    double target_alt = 0, target_az = 0, current_alt = 0, current_az = 0;
};

// No field keeps its default value, so a value lost in a copy shows up. The doubles are exact in
// binary (1.25, 45.5, 180.25), which lets the tests compare with plain equality.
impl::TrackSv::DdsType trackSample()
{
    impl::TrackSv::DdsType s;
    s.common.timestamp = 1.25;
    s.common.quality = true;
    s.common.display_value = "tracking";
    s.state = "TRACKING";
    s.target_alt = 45.5;
    s.target_az = 180.25;
    s.current_alt = 45.0;
    s.current_az = 180.0;
    return s;
}

// A new adapter has to own a value-initialised sample: zeros, false and empty strings. Its common
// is reachable at once, without a call to setCommon first.
TEST(TrackSv, NewEntityReadsDefaults)
{
    std::unique_ptr<brelvuskif::TrackSv> a(new impl::TrackSv());
    EXPECT_EQ(a->getTarget_alt(), 0.0);
    EXPECT_EQ(a->getTarget_az(), 0.0);
    EXPECT_EQ(a->getCurrent_alt(), 0.0);
    EXPECT_EQ(a->getCurrent_az(), 0.0);
    EXPECT_EQ(a->getState(), "");
    EXPECT_EQ(a->getCommon()->getTimestamp(), 0.0);
    EXPECT_FALSE(a->getCommon()->getQuality());
    EXPECT_EQ(a->getCommon()->getDisplay_value(), "");
    EXPECT_FALSE(a->hasKey());
    // For a keyless type identity does not count as key equality, so callers cannot use keyEquals
    // to recognise the same object.
    EXPECT_FALSE(a->keyEquals(*a));
}

TEST(TrackSv, AccessorsReadAndWriteTheSample)
{
    impl::TrackSv a;
    a.setState("SLEWING");
    a.setTarget_alt(1.0);
    a.setTarget_az(2.0);
    a.setCurrent_alt(3.0);
    a.setCurrent_az(4.0);
    // A reference to the live sample, not a snapshot: the write to the timestamp further down is
    // expected to show through it.
    const auto& s = a.getDdsSample();
    EXPECT_EQ(s.state, "SLEWING");
    EXPECT_EQ((std::vector<double>{s.target_alt, s.target_az, s.current_alt, s.current_az}),
              (std::vector<double>{1.0, 2.0, 3.0, 4.0}));

    const auto c = a.getCommon();
    // Compares the pointers, so repeated calls must hand out the same common object. It writes
    // through to the sample: 9.5 set on c is read back from s.common.timestamp.
    EXPECT_EQ(c, a.getCommon());
    c->setTimestamp(9.5);
    EXPECT_EQ(a.getCommon()->getTimestamp(), 9.5);
    EXPECT_EQ(s.common.timestamp, 9.5);
}

// setCommon takes values and keeps no link to the object passed in. The later change to b's
// display value must therefore leave a at "tracking".
TEST(TrackSv, SetCommonCopiesAndKeepsNothing)
{
    impl::TrackSv a;
    impl::TrackSv b;
    b.assignFromDds(trackSample());
    a.setCommon(b.getCommon());
    b.getCommon()->setDisplay_value("changed");
    EXPECT_EQ(a.getCommon()->getDisplay_value(), "tracking");
    EXPECT_TRUE(a.getCommon()->getQuality());
    EXPECT_EQ(a.getDdsSample().common.timestamp, 1.25);

    // A null common is refused, and the values set earlier must survive the failed call, as the
    // next line checks.
    EXPECT_THROW(a.setCommon(nullptr), tarn::mox::DataEntityNullException);
    EXPECT_EQ(a.getCommon()->getDisplay_value(), "tracking");
}

// An adapter built from a raw pointer views a sample that somebody else owns. Its clone must make
// a sample of its own, and its cloneKey, the type being keyless, a default one.
TEST(TrackSv, CloneOfAViewingAdapterOwnsItsValues)
{
    auto lent = std::make_unique<impl::TrackSv::DdsType>(trackSample());
    std::unique_ptr<brelvuskif::TrackSv> clone;
    std::unique_ptr<brelvuskif::TrackSv> key;
    {
        // The inner scope ends the viewing adapter before the checks, so neither clone can lean on
        // it.
        impl::TrackSv viewing(lent.get());
        clone = viewing.clone();
        key = viewing.cloneKey();
    }
    // Destroying the viewing adapter left the sample alone.
    EXPECT_EQ(*lent, trackSample());
    // Frees the viewed sample too. A clone that still pointed into it would now read freed memory,
    // so the order of this reset and the checks below matters.
    lent.reset();
    EXPECT_EQ(dynamic_cast<impl::TrackSv&>(*clone).getDdsSample(), trackSample());
    EXPECT_EQ(clone->getCommon()->getDisplay_value(), "tracking");
    EXPECT_EQ(dynamic_cast<impl::TrackSv&>(*key).getDdsSample(), impl::TrackSv::DdsType{});
}

TEST(TrackSv, AssignmentFromAnotherImplementation)
{
    PlainTrack other;
    auto common = std::make_shared<PlainCommon>();
    common->timestamp = 7.0;
    common->display_value = "other";
    other.common = common;
    other.state = "PARKED";
    other.target_alt = 10;
    other.target_az = 20;
    other.current_alt = 30;
    other.current_az = 40;

    impl::TrackSv a;
    // The cast picks the assignment of the model's base class, which accepts another
    // implementation. The same form is used below with the empty object, whose null common must
    // end in an exception.
    static_cast<brelvuskif::TrackSv&>(a) = other;
    const auto& s = a.getDdsSample();
    EXPECT_EQ(s.common.timestamp, 7.0);
    EXPECT_EQ(s.common.display_value, "other");
    EXPECT_EQ(s.state, "PARKED");
    // Four different numbers in a fixed order catch swapped fields: an exchange of altitude and
    // azimuth would give 20, 10 instead of 10, 20.
    EXPECT_EQ((std::vector<double>{s.target_alt, s.target_az, s.current_alt, s.current_az}),
              (std::vector<double>{10, 20, 30, 40}));

    // From an implementation without a common: refused, not dereferenced.
    PlainTrack empty;
    EXPECT_THROW(static_cast<brelvuskif::TrackSv&>(a) = empty, tarn::mox::DataEntityNullException);
}

TEST(TrackSv, PlaceholderTakesAViewingAdapter)
{
    // Declared before the placeholder and therefore destroyed after it. The placeholder ends up
    // viewing this sample without owning it, so the sample has to live longer.
    auto lent = std::make_unique<impl::TrackSv::DdsType>(trackSample());
    // Starts with no sample and a deleter that does nothing. No getter is called until an adapter
    // has been moved in.
    impl::TrackSv placeholder{impl::TrackSv::Holder(nullptr, &noOpDeleter<impl::TrackSv::DdsType>)};
    {
        impl::TrackSv viewing(lent.get());
        placeholder = std::move(viewing);
    }
    EXPECT_EQ(placeholder.getState(), "TRACKING");
    // The common must follow the move: it has to read the lent sample, not anything inside the
    // viewing adapter, which is gone by now.
    EXPECT_EQ(placeholder.getCommon()->getTimestamp(), 1.25);
    impl::TrackSv& alias = placeholder;
    // A self-move, written through an alias because compilers warn about the direct form. The view
    // must survive it, so the azimuth still reads 180.25.
    placeholder = std::move(alias);
    EXPECT_EQ(placeholder.getTarget_az(), 180.25);
}

// The values run from 100 in the first field to 112 in the thirteenth, so a skipped or swapped
// field changes at least one comparison.
TEST(SiteData, AssignmentCopiesAllThirteenValuesInOrder)
{
    impl::SiteData b;
    // Must be a reference: the pointers below write into b's own sample, and with a copy b would
    // still hold zeros when it is assigned.
    auto& s = b.getDdsSample();
    double* fields[] = {&s.air_temperature,
                        &s.air_temperature_lapse_rate,
                        &s.relative_humidity,
                        &s.ambient_pressure,
                        &s.wind_speed,
                        &s.wind_direction,
                        &s.seeing,
                        &s.moon_pos_alt,
                        &s.moon_pos_az,
                        &s.moon_phase,
                        &s.moon_pos_ra,
                        &s.moon_pos_dec,
                        &s.moon_target_distance};
    // The bound has to match the length of the pointer array above.
    for (int i = 0; i < 13; ++i) *fields[i] = 100.0 + i;

    impl::SiteData a;
    EXPECT_EQ(a.getDdsSample(), impl::SiteData::DdsType{});
    static_cast<brelvuskif::SiteData&>(a) = b;
    EXPECT_EQ(a.getDdsSample(), s);
    EXPECT_EQ(a.getAir_temperature(), 100.0);
    EXPECT_EQ(a.getMoon_target_distance(), 112.0);

    // Taken before seeing changes in a. Seeing is at index 6, so the clone must still give 106
    // after a has been set to -1.
    const auto clone = a.clone();
    a.setSeeing(-1.0);
    EXPECT_EQ(clone->getSeeing(), 106.0);
    // The key clone is empty although a holds values at this point, since no field of SiteData
    // belongs to a key.
    EXPECT_EQ(dynamic_cast<impl::SiteData&>(*a.cloneKey()).getDdsSample(), impl::SiteData::DdsType{});
    EXPECT_FALSE(a.keyEquals(a));
}

}  // namespace
