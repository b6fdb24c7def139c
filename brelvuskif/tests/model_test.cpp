/*
 * Checks the abstract model classes of interface B without any middleware. An in-memory TrackSv
 * counts the calls to its setters, which shows that assignment through the base class goes by way
 * of the virtual interface. The remaining checks cover the shape of the classes, largely at
 * compile time, and the names that the type traits give them.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "brelvuskif/MoxTypeTraits.hpp"
#include "brelvuskif/brelvuskif.hpp"

namespace {

template <typename T, typename = void>
struct has_getCommon : std::false_type {
};
// Chosen when &T::getCommon is a valid expression; otherwise substitution fails quietly and the
// primary template answers false.
template <typename T>
struct has_getCommon<T, std::void_t<decltype(&T::getCommon)>> : std::true_type {
};

// The clone functions return null because the assignment does not use them; they are there to make
// the class concrete.
class MemTrack : public brelvuskif::TrackSv {
public:
    std::unique_ptr<brelvuskif::TrackSv> clone() const override { return nullptr; }
    bool keyEquals(const brelvuskif::TrackSv&) const override { return false; }
    std::unique_ptr<brelvuskif::TrackSv> cloneKey() const override { return nullptr; }
    bool hasKey() const override { return false; }
    std::shared_ptr<kivif::CommonSvParameters> getCommon() const override { return common; }
    void setCommon(const std::shared_ptr<kivif::CommonSvParameters>& v) override
    {
        common = v;
        ++sets;
    }
    std::string getState() const override { return state; }
    void setState(const std::string& v) override
    {
        state = v;
        ++sets;
    }
    double getTarget_alt() const override { return d[0]; }
    void setTarget_alt(double v) override
    {
        d[0] = v;
        ++sets;
    }
    double getTarget_az() const override { return d[1]; }
    void setTarget_az(double v) override
    {
        d[1] = v;
        ++sets;
    }
    double getCurrent_alt() const override { return d[2]; }
    void setCurrent_alt(double v) override
    {
        d[2] = v;
        ++sets;
    }
    double getCurrent_az() const override { return d[3]; }
    void setCurrent_az(double v) override
    {
        d[3] = v;
        ++sets;
    }

    std::shared_ptr<kivif::CommonSvParameters> common;
    std::string state;
    double d[4] = {};
    // Starts at 0 and counts setter calls. Direct writes to the fields, as the test makes on its
    // source, leave it alone.
    int sets = 0;
};

TEST(BrelvuskifModel, CopyAssignmentUsesEverySetter)
{
    MemTrack a, b;
    a.state = "tracking";
    a.d[0] = 1;
    a.d[1] = 2;
    a.d[2] = 3;
    a.d[3] = 4;
    // The cast matters: MemTrack's own assignment would go on to copy the fields, including the
    // source's count of 0 over the 6 expected here.
    static_cast<brelvuskif::TrackSv&>(b) = a;
    // One call for common, one for state and four for the doubles. The source's common is null and
    // is still passed on, so refusing null is left to the setter.
    EXPECT_EQ(b.sets, 6);
    EXPECT_EQ(b.state, "tracking");
    EXPECT_EQ(b.d[3], 4);
}

TEST(BrelvuskifModel, ShapeAndNames)
{
    static_assert(!has_getCommon<brelvuskif::SiteData>::value);
    static_assert(has_getCommon<brelvuskif::TrackSv>::value);
    // Compares the full member type, so dropping const or returning float would stop the build.
    static_assert(std::is_same_v<decltype(&brelvuskif::SiteData::getMoon_target_distance),
                                 double (brelvuskif::SiteData::*)() const>);
    using tarn::mox::MoxTypeTraits;
    // The inner parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    EXPECT_STREQ((MoxTypeTraits<brelvuskif::TrackSv, true>::name), "brelvuskif_TrackSv");
    EXPECT_STREQ((MoxTypeTraits<brelvuskif::SiteData, true>::name), "brelvuskif_SiteData");
    EXPECT_STREQ((MoxTypeTraits<brelvuskif::TrackSv, true>::libraryName), "brelvuskif");
    EXPECT_STREQ((MoxTypeTraits<brelvuskif::SiteData, true>::libraryName), "brelvuskif");
}

}  // namespace
