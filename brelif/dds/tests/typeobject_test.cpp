// Type objects of interface A in Fast DDS's process-wide registry.
//
// The registry lives as long as the process: ctest runs every case in a
// process of its own. Cases that need names still unregistered say so and
// skip when run after others in one process.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/domain/DomainParticipantListener.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/topic/Topic.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>
#include <fastrtps/types/DynamicType.h>
#include <fastrtps/types/TypeObjectFactory.h>

#include "brelif/dds/PsKinematicsSvPubSubType.hpp"
#include "brelif/dds/PsStatusSvPubSubType.hpp"
#include "brelif/dds/TypeObjectSupport.hpp"
#include "kivif/dds/TypeObjectSupport.hpp"
#include "mox/dds/xtypes/Registry.hpp"
#include "mox/testing/FastDdsLogCapture.hpp"
#include "mox/testing/RegistryQueries.hpp"
#include "mox/testing/TestDomain.hpp"

namespace {

namespace types = eprosima::fastrtps::types;
namespace x = tarn::mox::dds::xtypes;
namespace brelif = generated::dds_::brelif;
using tarn::mox::dds::TypeIdentifierPair;
using tarn::mox::dds::xtypes::testing::complete_struct;
using tarn::mox::dds::xtypes::testing::FastDdsLogCapture;
using tarn::mox::dds::xtypes::testing::known;
using tarn::mox::dds::xtypes::testing::member_names;
using tarn::mox::dds::xtypes::testing::minimal_struct;
using tarn::mox::dds::xtypes::testing::registered;

// The registry keys types by their fully qualified name, so the short names used below are always
// joined with this.
const std::string prefix = "generated::dds_::brelif::";
// These two types come from sibling namespaces. The tests never register them directly; they enter
// the registry as member types of the structures that use them.
const std::string common_name = "generated::dds_::kivif::CommonSvParameters";
const std::string movement_state_name = "generated::dds_::vantif::MovementState";

using RegisterFunction = void (*)(TypeIdentifierPair&);

// One row of the table below: the short name, the function that registers the type and fills in
// its pair of identifiers, and the number of members the type object must have.
struct Registration {
    const char* name;
    RegisterFunction function;
    std::size_t members;
};

// Builds the name and the function from one token, so the two cannot drift apart: TYPE(PsModeSv,
// 2) becomes "PsModeSv", &brelif::register_PsModeSv_type_identifier, 2.
#define TYPE(T, n) \
    { \
#T, &brelif::register_##T##_type_identifier, n \
    }
// A request type has a single member; ARequestTypeHasTheOneOctetMemberDummy looks at it for one of
// them.
#define REQUEST(T) TYPE(T, 1)

// Several tests walk this table, so a structure added here is covered by all of them.
// ActuationMode is an enumeration and has its own test.
const std::vector<Registration> structures = {
    TYPE(LcsPtpStatusSv, 2),
    TYPE(PsStatusSv, 11),
    TYPE(PsKinematicsSv, 6),
    TYPE(PsHealthSv, 7),
    TYPE(PsMovementStatesSv, 3),
    TYPE(PsModeSv, 2),
    TYPE(PsPowerStateSv, 2),
    TYPE(PsParamForCorrectionsSv, 3),
    TYPE(PsCorrectedMirrorPosSv, 2),
    TYPE(PsFunctionOperationalStateSv, 2),
    TYPE(PsPositionSetPointsSv, 2),
    TYPE(SaMovementStatesSv, 3),
    TYPE(SaFunctionOperationalStateSv, 2),
    TYPE(SaModeSv, 2),
    TYPE(SaPowerStateSv, 2),
    TYPE(SaForceCorrectionSv, 2),
    TYPE(SaCorrectedActuatorForceSv, 2),
    TYPE(SaHealthSv, 10),
    TYPE(SaStatusSv, 7),
    TYPE(MirrorShapeSetPoints, 1),
    TYPE(LegPositionSetPoints, 2),
    REQUEST(PsCmds_PowerOn_In),
    REQUEST(PsCmds_PowerOff_In),
    REQUEST(PsCmds_SetMirrorPosition_In),
    REQUEST(PsCmds_EnableFunction_In),
    REQUEST(PsCmds_Stop_In),
    REQUEST(PsCmds_DisableFunction_In),
    REQUEST(PsCmds_InitFunction_In),
    REQUEST(PsCmds_SetActuationMode_In),
    REQUEST(PsCmds_DegradedModeOn_In),
    REQUEST(PsCmds_DegradedModeOff_In),
    REQUEST(PsCmds_SetLegPosition_In),
    REQUEST(PsCmds_GetStateFunction_In),
    REQUEST(PsCmds_InitLinearEncoders_In),
    REQUEST(SaCmds_SetMirrorShape_In),
    REQUEST(SaCmds_SetLegPosition_In),
    REQUEST(SaCmds_PowerOn_In),
    REQUEST(SaCmds_PowerOff_In),
    REQUEST(SaCmds_Stop_In),
    REQUEST(SaCmds_SetActuationMode_In),
    REQUEST(SaCmds_DegradedModeOn_In),
    REQUEST(SaCmds_DegradedModeOff_In),
    REQUEST(SaCmds_EnableFunction_In),
    REQUEST(SaCmds_DisableFunction_In),
    REQUEST(SaCmds_InitFunction_In),
    REQUEST(SaCmds_GetStateFunction_In),
};

#undef REQUEST
#undef TYPE

// Looks a registered name up and returns the complete identifier of its pair. ASSERT cannot be
// used in a function that returns a value, so a failure is only recorded and the caller goes on
// with whatever id holds.
types::TypeIdentifier complete_of(const std::string& name)
{
    types::TypeIdentifier id;
    EXPECT_TRUE(x::complete_identifier(registered(name), id)) << name;
    return id;
}

// Registers each structure and then reads its type object back from the registry, checking both
// what the function returned and what other code in the process will find under the name.
TEST(BrelifTypeObjects, EveryStructureIsAnAppendableStructureWithNumberedMembers)
{
    // The capture has to exist before the first registration, since the test ends by demanding
    // that nothing was logged.
    const FastDdsLogCapture log;
    for (const Registration& r : structures) {
        SCOPED_TRACE(r.name);
        TypeIdentifierPair ids;
        r.function(ids);
        // The order within a pair is fixed throughout: type_identifier1 is the complete form,
        // type_identifier2 the minimal one.
        EXPECT_EQ(ids.type_identifier1._d(), types::EK_COMPLETE);
        EXPECT_EQ(ids.type_identifier2._d(), types::EK_MINIMAL);
        EXPECT_TRUE(x::same(ids, registered(prefix + r.name)));

        const types::CompleteStructType& s = complete_struct(prefix + r.name);
        EXPECT_TRUE(s.struct_flags().IS_APPENDABLE());
        EXPECT_FALSE(s.struct_flags().IS_FINAL() || s.struct_flags().IS_MUTABLE() || s.struct_flags().IS_NESTED() ||
                     s.struct_flags().IS_AUTOID_HASH());
        // TK_NONE as base type means that the structure inherits from nothing.
        EXPECT_EQ(s.header().base_type()._d(), types::TK_NONE);
        EXPECT_EQ(s.header().detail().type_name(), prefix + r.name);
        EXPECT_TRUE(s.header().detail().ann_custom().empty());
        ASSERT_EQ(s.member_seq().size(), r.members);
        for (std::size_t i = 0; i < s.member_seq().size(); ++i) {
            const types::CommonStructMember& m = s.member_seq()[i].common();
            // Member ids count up from 0 in order of declaration. Inserting or moving a member
            // would therefore change the ids of those after it.
            EXPECT_EQ(m.member_id(), i);
            const types::StructMemberFlag& f = m.member_flags();
            // The two try-construct bits form one small number; the first set and the second clear
            // is the value 1.
            EXPECT_TRUE(f.TRY_CONSTRUCT1() && !f.TRY_CONSTRUCT2()) << "DISCARD";
            EXPECT_FALSE(f.IS_OPTIONAL() || f.IS_MUST_UNDERSTAND() || f.IS_KEY() || f.IS_EXTERNAL());
            // A complete type object must not refer to a minimal member type. Primitives such as
            // bool pass as well, as their identifier describes them fully.
            EXPECT_TRUE(x::is_complete(m.member_type_id()));
            EXPECT_TRUE(s.member_seq()[i].detail().ann_custom().empty());
        }
        // The minimal form is a separate object in the registry and must not have lost members.
        EXPECT_EQ(minimal_struct(prefix + r.name).member_seq().size(), r.members);
    }
    EXPECT_TRUE(log.entries().empty());
}

// Sequences and strings have no name of their own in the type system, so they are registered under
// made-up ones. The test checks that those names exist and describe the right element and bound.
TEST(BrelifTypeObjects, AnonymousTypesAreThePlainSequencesAndTheUnboundedString)
{
    // Registering every structure brings in the anonymous types of their members, which are looked
    // up by name afterwards.
    for (const Registration& r : structures) {
        TypeIdentifierPair ids;
        r.function(ids);
    }
    // The name encodes element and bound, with each :: of a qualified element replaced by one
    // underscore: six elements of generated::dds_::vantif::MovementState give
    // anonymous_sequence_generated_dds__vantif_MovementState_6.
    struct Sequence {
        const char* name;
        types::TypeKind element;  // TK_NONE: MovementState
        int bound;
    };
    const std::vector<Sequence> sequences = {
        {"anonymous_sequence_double_6", types::TK_FLOAT64, 6},
        {"anonymous_sequence_int32_t_6", types::TK_INT32, 6},
        {"anonymous_sequence_uint32_t_6", types::TK_UINT32, 6},
        {"anonymous_sequence_uint16_t_12", types::TK_UINT16, 12},
        {"anonymous_sequence_float_6", types::TK_FLOAT32, 6},
        {"anonymous_sequence_bool_6", types::TK_BOOLEAN, 6},
        {"anonymous_sequence_generated_dds__vantif_MovementState_6", types::TK_NONE, 6},
        {"anonymous_sequence_generated_dds__vantif_MovementState_15", types::TK_NONE, 15},
        {"anonymous_sequence_double_15", types::TK_FLOAT64, 15},
        {"anonymous_sequence_uint16_t_70", types::TK_UINT16, 70},
        {"anonymous_sequence_int32_t_15", types::TK_INT32, 15},
        {"anonymous_sequence_float_9", types::TK_FLOAT32, 9},
        {"anonymous_sequence_uint32_t_15", types::TK_UINT32, 15},
    };
    const TypeIdentifierPair movement_state = registered(movement_state_name);
    for (const Sequence& s : sequences) {
        SCOPED_TRACE(s.name);
        const TypeIdentifierPair ids = registered(s.name);
        // The small form stores its bound in one byte, which is enough for the largest bound here,
        // 70. seq_sdefn may be read only when the discriminator says so, hence the ASSERT.
        ASSERT_EQ(ids.type_identifier1._d(), types::TI_PLAIN_SEQUENCE_SMALL);
        const types::PlainSequenceSElemDefn& seq = ids.type_identifier1.seq_sdefn();
        EXPECT_EQ(seq.bound(), s.bound);
        EXPECT_TRUE(seq.header().element_flags() == types::CollectionElementFlag{});
        if (s.element != types::TK_NONE) {
            // The identifier of a primitive is the same in the complete and the minimal form. One
            // sequence identifier then serves both, marked EK_BOTH, and the second place of the
            // pair stays empty.
            EXPECT_EQ(seq.header().equiv_kind(), types::EK_BOTH);
            EXPECT_EQ(seq.element_identifier()->_d(), s.element);
            EXPECT_EQ(ids.type_identifier2._d(), types::TK_NONE);
        } else {
            // The enumeration is identified by a hash that differs between the two forms, so the
            // sequence needs two identifiers as well, each pointing to the element of its own
            // form.
            EXPECT_EQ(seq.header().equiv_kind(), types::EK_COMPLETE);
            EXPECT_TRUE(x::same(*seq.element_identifier(), movement_state.type_identifier1));
            ASSERT_EQ(ids.type_identifier2._d(), types::TI_PLAIN_SEQUENCE_SMALL);
            EXPECT_EQ(ids.type_identifier2.seq_sdefn().header().equiv_kind(), types::EK_MINIMAL);
            EXPECT_TRUE(
                x::same(*ids.type_identifier2.seq_sdefn().element_identifier(), movement_state.type_identifier2));
        }
    }
    const TypeIdentifierPair text = registered("anonymous_string_unbounded");
    ASSERT_EQ(text.type_identifier1._d(), types::TI_STRING8_SMALL);
    // A bound of 0 stands for no bound, which is why an unbounded string fits the small form.
    EXPECT_EQ(text.type_identifier1.string_sdefn().bound(), 0);
}

// Compares the members of one structure one by one with the identifiers registered under the names
// of their types, in the complete and partly in the minimal form.
TEST(BrelifTypeObjects, PsStatusSvMembersTakeTheRegisteredMemberTypes)
{
    TypeIdentifierPair ids;
    brelif::register_PsStatusSv_type_identifier(ids);
    const types::CompleteStructType& s = complete_struct(prefix + "PsStatusSv");
    // The order matters as much as the names, because the position of a member is also its id.
    EXPECT_EQ(member_names(s),
              (std::vector<std::string>{"common", "pact_length", "pact_motor_encoder", "pact_ext_encoder",
                                        "pact_screw_encoder", "pact_setpoint", "pact_status", "pact_health",
                                        "linear_encoders_initialized", "pact_safety_status", "pact_safety_health"}));
    // Runs parallel to the names above: index 6, pact_status, is the int32_t sequence, index 7,
    // pact_health, the uint32_t one, and index 8 the bool.
    const std::vector<types::TypeIdentifier> expected = {
        complete_of(common_name),
        complete_of("anonymous_sequence_double_6"),
        complete_of("anonymous_sequence_double_6"),
        complete_of("anonymous_sequence_double_6"),
        complete_of("anonymous_sequence_double_6"),
        complete_of("anonymous_sequence_double_6"),
        complete_of("anonymous_sequence_int32_t_6"),
        complete_of("anonymous_sequence_uint32_t_6"),
        complete_of("bool"),
        complete_of("uint16_t"),
        complete_of("uint16_t"),
    };
    // Checked with ASSERT because the loop indexes both sequences by the size of expected.
    ASSERT_EQ(s.member_seq().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(x::same(s.member_seq()[i].common().member_type_id(), expected[i])) << i;
    }
    // The minimal form names members by hash and refers to minimal member types.
    const types::MinimalStructType& m = minimal_struct(prefix + "PsStatusSv");
    ASSERT_EQ(m.member_seq().size(), expected.size());
    EXPECT_TRUE(m.member_seq()[0].detail().name_hash() == x::name_hash("common"));
    EXPECT_TRUE(x::same(m.member_seq()[0].common().member_type_id(), registered(common_name).type_identifier2));
    // Here the minimal structure refers to the same identifier as the complete one, since a
    // sequence of doubles has only one. Member 0 is a structure and needs its minimal identifier
    // instead.
    EXPECT_TRUE(x::same(m.member_seq()[1].common().member_type_id(), expected[1]));
}

// Member 1 is a single MovementState and member 2 a sequence of up to 15 of them, so the
// enumeration is reached both directly and as an element.
TEST(BrelifTypeObjects, MovementStateMembersTakeTheSiblingEnumeration)
{
    TypeIdentifierPair ids;
    brelif::register_SaMovementStatesSv_type_identifier(ids);
    const types::CompleteStructType& s = complete_struct(prefix + "SaMovementStatesSv");
    ASSERT_EQ(s.member_seq().size(), 3u);
    EXPECT_TRUE(x::same(s.member_seq()[1].common().member_type_id(), complete_of(movement_state_name)));
    EXPECT_TRUE(x::same(s.member_seq()[2].common().member_type_id(),
                        complete_of("anonymous_sequence_generated_dds__vantif_MovementState_15")));
    const types::MinimalStructType& m = minimal_struct(prefix + "SaMovementStatesSv");
    ASSERT_EQ(m.member_seq().size(), 3u);
    // The minimal structure has to take the second identifier of the sequence. Using the first
    // would tie the minimal form to the complete form of the enumeration.
    EXPECT_TRUE(x::same(m.member_seq()[2].common().member_type_id(),
                        registered("anonymous_sequence_generated_dds__vantif_MovementState_15").type_identifier2));
}

// Registration can be repeated: a name already known is answered from the registry with the same
// pair and without a log entry. Callers therefore need not keep track of who registered a type
// first.
TEST(BrelifTypeObjects, ASecondCallFillsTheSameIdentifiers)
{
    const FastDdsLogCapture log;
    for (const Registration& r : structures) {
        TypeIdentifierPair first;
        TypeIdentifierPair second;
        r.function(first);
        r.function(second);
        EXPECT_TRUE(x::same(first, second)) << r.name;
    }
    TypeIdentifierPair first;
    TypeIdentifierPair second;
    // The enumeration is not in the table of structures and is repeated here separately.
    brelif::register_ActuationMode_type_identifier(first);
    brelif::register_ActuationMode_type_identifier(second);
    EXPECT_TRUE(x::same(first, second));
    EXPECT_TRUE(log.entries().empty());
}

// Two structures share one anonymous sequence. The one registered second has to find the existing
// entry and must neither replace it nor report a clash.
TEST(BrelifTypeObjects, PsPositionSetPointsSvAfterPsStatusSvReusesTheDoubleSequence)
{
    SKIP_UNLESS_UNREGISTERED("anonymous_sequence_double_6");
    TypeIdentifierPair status;
    brelif::register_PsStatusSv_type_identifier(status);
    // Taken between the two registrations, so that the comparison below shows whether the second
    // one changed the entry.
    const TypeIdentifierPair sequence = registered("anonymous_sequence_double_6");
    TypeIdentifierPair set_points;
    brelif::register_PsPositionSetPointsSv_type_identifier(set_points);
    EXPECT_TRUE(x::same(sequence, registered("anonymous_sequence_double_6")));
    EXPECT_TRUE(x::same(complete_struct(prefix + "PsPositionSetPointsSv").member_seq()[1].common().member_type_id(),
                        sequence.type_identifier1));
}

// The opposite order to the test before: with no other structure registered, this one has to bring
// in the sequence on its own.
TEST(BrelifTypeObjects, PsPositionSetPointsSvFirstRegistersTheDoubleSequenceItself)
{
    SKIP_UNLESS_UNREGISTERED("anonymous_sequence_double_6");
    TypeIdentifierPair set_points;
    brelif::register_PsPositionSetPointsSv_type_identifier(set_points);
    const TypeIdentifierPair sequence = registered("anonymous_sequence_double_6");
    EXPECT_EQ(sequence.type_identifier1.seq_sdefn().bound(), 6);
    // Only the types a structure actually uses may be registered along with it.
    EXPECT_FALSE(known(common_name)) << "no member of PsPositionSetPointsSv needs it";
}

// PsModeSv has CommonSvParameters as member 0. Its registration has to register that structure
// first, as the identifier of a member must exist before the structure around it can be described.
TEST(BrelifTypeObjects, TheSiblingStructureIsRegisteredFirstWhenAbsent)
{
    SKIP_UNLESS_UNREGISTERED(common_name);
    TypeIdentifierPair ids;
    brelif::register_PsModeSv_type_identifier(ids);
    const TypeIdentifierPair common = registered(common_name);
    EXPECT_TRUE(x::same(complete_struct(prefix + "PsModeSv").member_seq()[0].common().member_type_id(),
                        common.type_identifier1));
    const types::CompleteStructType& s = complete_struct(common_name);
    EXPECT_EQ(member_names(s), (std::vector<std::string>{"timestamp", "quality", "display_value"}));
    // The chain goes one level deeper: the sibling's own member display_value needs the unbounded
    // string, which must be registered by now too.
    EXPECT_TRUE(x::same(s.member_seq()[2].common().member_type_id(), complete_of("anonymous_string_unbounded")));
}

// The single member has the kind TK_BYTE, an octet, and not a character or an 8-bit integer.
TEST(BrelifTypeObjects, ARequestTypeHasTheOneOctetMemberDummy)
{
    TypeIdentifierPair ids;
    brelif::register_PsCmds_PowerOn_In_type_identifier(ids);
    const types::CompleteStructType& s = complete_struct(prefix + "PsCmds_PowerOn_In");
    ASSERT_EQ(s.member_seq().size(), 1u);
    EXPECT_EQ(s.member_seq()[0].detail().name(), "dummy");
    EXPECT_EQ(s.member_seq()[0].common().member_id(), 0u);
    EXPECT_EQ(s.member_seq()[0].common().member_type_id()._d(), types::TK_BYTE);
}

// An enumeration is described by a type object of its own kind, with a width and a list of
// literals in place of members.
TEST(BrelifTypeObjects, ActuationModeHasThreeLiteralsOf32Bits)
{
    TypeIdentifierPair ids;
    brelif::register_ActuationMode_type_identifier(ids);
    EXPECT_EQ(ids.type_identifier1._d(), types::EK_COMPLETE);
    EXPECT_EQ(ids.type_identifier2._d(), types::EK_MINIMAL);
    // The second argument selects the form: true asks for the complete type object, false for the
    // minimal one.
    const types::TypeObject* object = x::registry().get_type_object(prefix + "ActuationMode", true);
    ASSERT_NE(object, nullptr);
    // enumerated_type may be read only when the discriminator is TK_ENUM, so a wrong kind ends the
    // test here.
    ASSERT_EQ(object->complete()._d(), types::TK_ENUM);
    const types::CompleteEnumeratedType& e = object->complete().enumerated_type();
    EXPECT_EQ(e.header().common().bit_bound(), 32);
    EXPECT_EQ(e.header().detail().type_name(), prefix + "ActuationMode");
    const std::vector<std::pair<std::string, int32_t>> expected = {{"disabled", 0}, {"mirrorpos", 1}, {"legpos", 2}};
    ASSERT_EQ(e.literal_seq().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(e.literal_seq()[i].detail().name(), expected[i].first);
        EXPECT_EQ(e.literal_seq()[i].common().value(), expected[i].second);
        // No literal is marked as the default, not even disabled with the value 0.
        EXPECT_FALSE(e.literal_seq()[i].common().flags().IS_DEFAULT());
    }
}

// Puts the identifier of a string under the name of a structure and then registers the structure.
// The registration function looks only at whether the name is known, so it returns the string and
// builds nothing.
TEST(BrelifTypeObjects, AKnownNameIsTakenWhateverTypeItHolds)
{
    SKIP_UNLESS_UNREGISTERED(prefix + "PsModeSv");
    const FastDdsLogCapture log;
    // Another test in the same process may have registered the sibling already, so the state is
    // remembered and compared instead of assuming that it is absent.
    const bool common_known = known(common_name);
    const TypeIdentifierPair text = x::unbounded_string();
    x::registry().add_type_identifier(prefix + "PsModeSv", &text.type_identifier1);
    TypeIdentifierPair ids;
    brelif::register_PsModeSv_type_identifier(ids);
    EXPECT_TRUE(x::same(ids, text));
    // Only an identifier was added under the name. A type object here would mean that the
    // structure had been built after all.
    EXPECT_EQ(x::registry().get_type_object(prefix + "PsModeSv", true), nullptr);
    EXPECT_EQ(known(common_name), common_known) << "nothing was built";
    EXPECT_TRUE(log.entries().empty());
}

// Makes the lookup of a member type fail and follows the consequences: one log entry, an untouched
// result and no entry for the structure.
TEST(BrelifTypeObjects, AMemberTypeWithoutCompleteIdentifierIsLoggedAndStopsTheRegistration)
{
    SKIP_UNLESS_UNREGISTERED(common_name);
    const FastDdsLogCapture log;
    // Only a minimal identifier under the sibling's name.
    types::TypeIdentifier minimal;
    // Setting the discriminator alone is enough for this case: the registry now knows the name,
    // but its pair has no complete identifier to offer.
    minimal._d(types::EK_MINIMAL);
    x::registry().add_type_identifier(common_name, &minimal);

    TypeIdentifierPair ids;
    brelif::register_PsPowerStateSv_type_identifier(ids);
    // A caller can tell a failed registration only by this: the function returns nothing, and the
    // pair keeps the TK_NONE it was constructed with.
    EXPECT_EQ(ids.type_identifier1._d(), types::TK_NONE) << "left as it was";
    EXPECT_FALSE(known(prefix + "PsPowerStateSv"));

    const auto entries = log.entries();
    // Exactly one entry, and an ASSERT, because the checks below read entries[0].
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Structure common member TypeIdentifier inconsistent.");
    EXPECT_EQ(entries[0].category, "XTYPES_TYPE_REPRESENTATION");
    EXPECT_EQ(entries[0].kind, eprosima::fastdds::dds::Log::Kind::Error);
    // File and function are compared literally, so renaming either in the log call breaks this
    // test. The line is only required to be positive and may move.
    EXPECT_EQ(entries[0].file, "brelif/src/Brelif_DdsTypeObjectSupport");
    EXPECT_EQ(entries[0].function, "register_PsPowerStateSv_type_identifier");
    EXPECT_GT(entries[0].line, 0);
}

// The mirror image of the case before: the complete identifier is there and the minimal one is
// missing. This is not an error; the structure is registered in its complete form only.
TEST(BrelifTypeObjects, AMemberTypeKnownOnlyInCompleteFormGivesOnlyACompleteTypeObject)
{
    SKIP_UNLESS_UNREGISTERED(common_name);
    types::TypeIdentifier complete;
    complete._d(types::EK_COMPLETE);
    x::registry().add_type_identifier(common_name, &complete);

    TypeIdentifierPair ids;
    brelif::register_PsModeSv_type_identifier(ids);
    EXPECT_EQ(ids.type_identifier1._d(), types::EK_COMPLETE);
    // Without a minimal identifier for the member common there is nothing the minimal structure
    // could refer to, so its place in the pair stays empty.
    EXPECT_EQ(ids.type_identifier2._d(), types::TK_NONE);
    EXPECT_TRUE(x::same(registered(prefix + "PsModeSv"), ids));
    EXPECT_EQ(x::registry().get_type_object(prefix + "PsModeSv", false), nullptr);
    EXPECT_EQ(complete_struct(prefix + "PsModeSv").member_seq().size(), 2u);
}

// The factory keeps the first identifier under a name and reports nothing; the
// registry reads the name back to tell a clash.
TEST(BrelifTypeObjects, RegisteringANameHeldByADifferentTypeIsRefused)
{
    SKIP_UNLESS_UNREGISTERED("anonymous_sequence_double_6");
    const TypeIdentifierPair text = x::unbounded_string();
    // Occupies the sequence's name with a string before the real sequence arrives.
    x::registry().add_type_identifier("anonymous_sequence_double_6", &text.type_identifier1);

    TypeIdentifierPair element;
    ASSERT_TRUE(x::find("double", element));
    TypeIdentifierPair sequence;
    // Builds the genuine identifiers for up to six doubles, as opposed to the string now stored
    // under that name.
    ASSERT_TRUE(x::plain_sequence(element, 6, sequence));
    TypeIdentifierPair ids;
    // The refusal is visible in the return value, and ids is not filled with the identifiers of
    // the other type.
    EXPECT_FALSE(x::register_identifiers("anonymous_sequence_double_6", sequence, ids));
    EXPECT_EQ(ids.type_identifier1._d(), types::TK_NONE) << "left as it was";
    EXPECT_TRUE(x::same(registered("anonymous_sequence_double_6"), text));
    // The same identifiers again are no clash.
    EXPECT_TRUE(x::register_identifiers("anonymous_string_unbounded", text, ids));
    // By this second call the name is known for certain, so the comparison with an existing equal
    // entry is covered whether or not the first call had to add it.
    EXPECT_TRUE(x::register_identifiers("anonymous_string_unbounded", text, ids));
}

// Uses the registry the way Fast DDS does: type information, as sent in discovery data, and a
// dynamic type built from the type object.
TEST(BrelifTypeObjects, FastDdsDescribesTheRegisteredTypeForDiscovery)
{
    TypeIdentifierPair ids;
    brelif::register_PsHealthSv_type_identifier(ids);
    const types::TypeInformation* info = x::registry().get_type_information(prefix + "PsHealthSv");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(x::same(info->complete().typeid_with_size().type_id(), ids.type_identifier1));
    EXPECT_TRUE(x::same(info->minimal().typeid_with_size().type_id(), ids.type_identifier2));

    // Building the dynamic type follows the identifiers of all members, so it also shows that the
    // member types can be resolved. The count of 7 agrees with the row of PsHealthSv in the table.
    types::DynamicType_ptr type = x::registry().build_dynamic_type(
        prefix + "PsHealthSv", &ids.type_identifier1, x::registry().get_type_object(&ids.type_identifier1));
    ASSERT_TRUE(static_cast<bool>(type));
    EXPECT_EQ(type->get_members_count(), 7u);
}

// The type support keeps the pair that its registration produced, and type_identifiers must return
// what the registry holds under the type's name.
TEST(BrelifTypeObjects, TheTypeSupportRegistersItsTypeObject)
{
    brelif::PsStatusSvPubSubType type;
    type.register_type_object_representation();
    EXPECT_TRUE(x::same(type.type_identifiers(), registered(prefix + "PsStatusSv")));
}

// A peer learns the type of a writer from its discovery data: the identifiers
// that Fast DDS takes from the registry under the type's name.
class WriterTypes : public eprosima::fastdds::dds::DomainParticipantListener {
public:
    // The topic is set before the listener is given to a participant and does not change
    // afterwards, which is why the callback can compare it without the lock.
    explicit WriterTypes(std::string topic) : topic_(std::move(topic)) {}

    // Runs on a thread of Fast DDS while the test waits on its own, so the result is passed on
    // under the mutex.
    void on_publisher_discovery(eprosima::fastdds::dds::DomainParticipant*,
                                eprosima::fastrtps::rtps::WriterDiscoveryInfo&& info) override
    {
        // Other writers on the domain, and changes or removals of the expected one, must not count
        // as its discovery.
        if (info.status != eprosima::fastrtps::rtps::WriterDiscoveryInfo::DISCOVERED_WRITER ||
            info.info.topicName().to_string() != topic_) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // Set even when the writer announced no type information. The wait then ends at once and
        // the comparison of identifiers fails, instead of the test running into the time limit.
        seen_ = true;
        if (info.info.has_type_information() && info.info.type_information().assigned()) {
            announced_ = info.info.type_information().type_information;
        }
        changed_.notify_all();
    }

    // Returns false when the time is up without a discovery. The predicate covers a discovery that
    // came before the call as well as wakeups without cause.
    bool wait(std::chrono::seconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return seen_; });
    }

    // Returns a copy made under the lock, so the caller can examine it while callbacks may still
    // arrive.
    types::TypeInformation announced()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return announced_;
    }

private:
    std::string topic_;
    // Guards seen_ and announced_, which the callback writes and the test reads.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool seen_ = false;
    types::TypeInformation announced_;
};

// One participant observes and another owns the writer, so the identifiers reach the test through
// discovery and are not simply read from the local registry.
TEST(BrelifTypeObjects, APeerDiscoversTheRegisteredIdentifiersOfAWriter)
{
    namespace fdds = eprosima::fastdds::dds;
    auto* factory = fdds::DomainParticipantFactory::get_instance();
    const int domain = tarn::mox::testing::testDomain();
    // The process id makes the topic unique, so that the listener does not take the writer of a
    // parallel run for its own.
    const std::string topic_name = "typeobject_test_" + std::to_string(getpid());

    // Registered before any participant of this process exists: a participant
    // uses the registry on Fast DDS's threads as soon as it discovers a typed
    // endpoint of another process on the domain, and 2.9 does not keep that
    // apart from a registration running at the same time.
    auto* type = new brelif::PsKinematicsSvPubSubType();
    type->register_type_object_representation();  // as the entity base does before registering
    // A copy of the expected identifiers, kept for the comparison with what the observer receives.
    const TypeIdentifierPair ids = type->type_identifiers();
    ASSERT_EQ(ids.type_identifier1._d(), types::EK_COMPLETE);
    // Takes over the ownership of type, which must not be deleted by hand from here on.
    fdds::TypeSupport support(type);

    // Has to outlive the observer, which calls it from threads of Fast DDS.
    WriterTypes types_seen(topic_name);
    // The empty status mask switches off the status callbacks; the test relies on discovery being
    // reported to the listener all the same.
    fdds::DomainParticipant* observer =
        factory->create_participant(domain, fdds::PARTICIPANT_QOS_DEFAULT, &types_seen, fdds::StatusMask::none());
    ASSERT_NE(observer, nullptr);
    fdds::DomainParticipant* participant = factory->create_participant(domain, fdds::PARTICIPANT_QOS_DEFAULT);
    ASSERT_NE(participant, nullptr);

    ASSERT_EQ(participant->register_type(support), ReturnCode_t::RETCODE_OK);
    fdds::Topic* topic = participant->create_topic(topic_name, support.get_type_name(), fdds::TOPIC_QOS_DEFAULT);
    ASSERT_NE(topic, nullptr);
    fdds::Publisher* publisher = participant->create_publisher(fdds::PUBLISHER_QOS_DEFAULT);
    ASSERT_NE(publisher, nullptr);
    fdds::DataWriter* writer = publisher->create_datawriter(topic, fdds::DATAWRITER_QOS_DEFAULT);
    ASSERT_NE(writer, nullptr);

    // An EXPECT, so that after a timeout the participants are still deleted below.
    EXPECT_TRUE(types_seen.wait(std::chrono::seconds(10)));
    const types::TypeInformation announced = types_seen.announced();
    // Both forms must arrive: a peer may compare either the complete or the minimal identifier
    // with its own type.
    EXPECT_TRUE(x::same(announced.complete().typeid_with_size().type_id(), ids.type_identifier1));
    EXPECT_TRUE(x::same(announced.minimal().typeid_with_size().type_id(), ids.type_identifier2));

    // The writer's participant is emptied before it is deleted. The observer goes last and created
    // no entities, so it can be deleted directly.
    participant->delete_contained_entities();
    factory->delete_participant(participant);
    factory->delete_participant(observer);
}

}  // namespace
