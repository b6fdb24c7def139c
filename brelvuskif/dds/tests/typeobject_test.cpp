// Type objects of interface B in Fast DDS's process-wide registry.
//
// The registry lives as long as the process: ctest runs every case in a
// process of its own. Cases that need names still unregistered say so and
// skip when run after others in one process.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fastrtps/types/TypeObjectFactory.h>

#include "brelvuskif/dds/TypeObjectSupport.hpp"
#include "mox/dds/xtypes/Registry.hpp"
#include "mox/testing/FastDdsLogCapture.hpp"
#include "mox/testing/RegistryQueries.hpp"

namespace {

namespace types = eprosima::fastrtps::types;
namespace x = tarn::mox::dds::xtypes;
namespace brelvuskif = generated::dds_::brelvuskif;
using tarn::mox::dds::TypeIdentifierPair;
using tarn::mox::dds::xtypes::testing::complete_struct;
using tarn::mox::dds::xtypes::testing::FastDdsLogCapture;
using tarn::mox::dds::xtypes::testing::member_names;
using tarn::mox::dds::xtypes::testing::registered;

// The registry is searched by these exact strings. The two topic names equal what getName()
// returns in the type support tests, so both places have to change together.
const std::string track_sv = "generated::dds_::brelvuskif::TrackSv";
const std::string site_data = "generated::dds_::brelvuskif::SiteData";
const std::string common_name = "generated::dds_::kivif::CommonSvParameters";
const std::string text_name = "anonymous_string_unbounded";

// Registering TrackSv has to bring in what its members refer to, otherwise their identifiers could
// not be resolved.
TEST(BrelvuskifTypeObjects, TrackSvRegistersTheStringAndTheSiblingStructureToo)
{
    // If an earlier case had registered these names, the checks would pass even when TrackSv's own
    // registration left them out.
    SKIP_UNLESS_UNREGISTERED(common_name);
    SKIP_UNLESS_UNREGISTERED(text_name);
    // Created before the registration, so that anything Fast DDS logs during it is caught. The
    // case ends by requiring an empty log.
    const FastDdsLogCapture log;
    TypeIdentifierPair ids;
    brelvuskif::register_TrackSv_type_identifier(ids);
    EXPECT_EQ(ids.type_identifier1._d(), types::EK_COMPLETE);
    // The identifiers handed back to the caller must be the ones stored under the type's name.
    EXPECT_TRUE(x::same(ids, registered(track_sv)));

    const types::CompleteStructType& s = complete_struct(track_sv);
    EXPECT_TRUE(s.struct_flags().IS_APPENDABLE());
    EXPECT_EQ(member_names(s),
              (std::vector<std::string>{"common", "state", "target_alt", "target_az", "current_alt", "current_az"}));
    // In member order: the nested structure, the string, then four doubles. It is looked up after
    // the registration, since the first two names do not exist before it.
    const std::vector<TypeIdentifierPair> expected = {registered(common_name), registered(text_name),
                                                      registered("double"),    registered("double"),
                                                      registered("double"),    registered("double")};
    // Fatal on a mismatch, because the loop below indexes both sequences up to the expected
    // length.
    ASSERT_EQ(s.member_seq().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Member ids are the positions, starting at 0, so moving a member in the structure changes
        // its id.
        EXPECT_EQ(s.member_seq()[i].common().member_id(), i);
        EXPECT_TRUE(x::same(s.member_seq()[i].common().member_type_id(), expected[i].type_identifier1)) << i;
    }
    // A string is described by its identifier alone, unlike the structure, whose identifier is of
    // the EK_COMPLETE kind and refers to a type object.
    EXPECT_EQ(expected[1].type_identifier1._d(), types::TI_STRING8_SMALL);
    EXPECT_TRUE(log.entries().empty());
}

// Needs no unregistered names: the members are doubles, so the result does not depend on an
// earlier registration of the string or the common structure.
TEST(BrelvuskifTypeObjects, SiteDataHasThirteenDoubleMembers)
{
    const FastDdsLogCapture log;
    TypeIdentifierPair ids;
    brelvuskif::register_SiteData_type_identifier(ids);
    const types::CompleteStructType& s = complete_struct(site_data);
    EXPECT_TRUE(s.struct_flags().IS_APPENDABLE());
    EXPECT_EQ(
        member_names(s),
        (std::vector<std::string>{"air_temperature", "air_temperature_lapse_rate", "relative_humidity",
                                  "ambient_pressure", "wind_speed", "wind_direction", "seeing", "moon_pos_alt",
                                  "moon_pos_az", "moon_phase", "moon_pos_ra", "moon_pos_dec", "moon_target_distance"}));
    // Runs over the actual members, so it stays in range even when the name comparison above has
    // failed without stopping the case.
    for (std::size_t i = 0; i < s.member_seq().size(); ++i) {
        EXPECT_EQ(s.member_seq()[i].common().member_id(), i);
        EXPECT_EQ(s.member_seq()[i].common().member_type_id()._d(), types::TK_FLOAT64);
    }
    EXPECT_TRUE(log.entries().empty());
}

// Registration can be repeated: when the name is already known, the function must still fill the
// caller's pair, and without a log entry.
TEST(BrelvuskifTypeObjects, ASecondCallFillsTheSameIdentifiers)
{
    const FastDdsLogCapture log;
    for (auto function :
         {&brelvuskif::register_TrackSv_type_identifier, &brelvuskif::register_SiteData_type_identifier}) {
        TypeIdentifierPair first;
        // A pair of its own, so that a second call that filled nothing would leave it different
        // from the first.
        TypeIdentifierPair second;
        function(first);
        function(second);
        EXPECT_EQ(first.type_identifier1._d(), types::EK_COMPLETE);
        EXPECT_TRUE(x::same(first, second));
    }
    EXPECT_TRUE(log.entries().empty());
}

// A string type already registered under the name must be adopted, not replaced. The bound of 5
// marks it, so that it cannot be confused with the unbounded string the registration would
// otherwise supply.
TEST(BrelvuskifTypeObjects, ARegisteredStringTypeIsUsedForState)
{
    // Once TrackSv has been registered in this process the name is taken and the structure already
    // built, so the case could not show anything.
    SKIP_UNLESS_UNREGISTERED(text_name);
    TypeIdentifierPair bounded;
    // The discriminator is set first because it selects the union member that string_sdefn() gives
    // access to.
    bounded.type_identifier1._d(types::TI_STRING8_SMALL);
    bounded.type_identifier1.string_sdefn().bound(5);
    x::registry().add_type_identifier(text_name, &bounded.type_identifier1);

    TypeIdentifierPair ids;
    brelvuskif::register_TrackSv_type_identifier(ids);
    // Index 1 is state. The next line checks the other half, that the registry entry itself still
    // has the bound of 5.
    EXPECT_TRUE(x::same(complete_struct(track_sv).member_seq()[1].common().member_type_id(), bounded.type_identifier1));
    EXPECT_TRUE(x::same(registered(text_name), bounded));
}

}  // namespace
