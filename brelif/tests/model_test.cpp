// The data model: copy assignment through the virtual accessors, registered
// names, and the shape of the generated classes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "brelif/MoxTypeTraits.hpp"
#include "brelif/brelif.hpp"
#include "mox/testing/PlainCommon.hpp"

namespace {

using tarn::mox::shared_vector;

// Builds a read-only shared_vector from a list of values. The elements go into a new array, not
// straight from the std::vector, because std::vector<bool> packs its elements and has no bool
// array to point to. Callers name E explicitly, as it cannot be deduced from a braced list.
template <typename E>
shared_vector<const E> owned(std::vector<E> v)
{
    E* data = new E[v.size()];
    std::copy(v.begin(), v.end(), data);
    return shared_vector<const E>(data, 0, v.size());
}

// The reverse of owned: copies the elements out so that the tests compare contents with
// std::vector's own equality and not handles. An empty vector gives an empty result.
template <typename E>
std::vector<E> values(const shared_vector<const E>& v)
{
    return std::vector<E>(v.data(), v.data() + v.size());
}

// Plain in-memory implementations, as a binding of its own would be.
using kivif::testing::PlainCommon;

// Keeps each member in a public field and counts the calls that change it, setters in sets and
// swaps in swaps. A test can fill the fields directly without touching the counters, then read
// from them which way an assignment took.
class MemHealth : public brelif::PsHealthSv {
public:
    // The clone and key functions return fixed null or false results, so this class cannot serve a
    // test that needs a real clone or a key.
    std::unique_ptr<brelif::PsHealthSv> clone() const override { return nullptr; }
    bool keyEquals(const brelif::PsHealthSv&) const override { return false; }
    std::unique_ptr<brelif::PsHealthSv> cloneKey() const override { return nullptr; }
    bool hasKey() const override { return false; }

    std::shared_ptr<kivif::CommonSvParameters> getCommon() const override { return common; }
    void setCommon(const std::shared_ptr<kivif::CommonSvParameters>& v) override
    {
        // The new object is filled through the interface's assignment, so v may point to any
        // implementation, but it must not be null. The member is replaced only after the copy is
        // complete, which keeps this correct when v is the object already held, as in
        // self-assignment.
        auto c = std::make_shared<PlainCommon>();
        static_cast<kivif::CommonSvParameters&>(*c) = *v;  // copied, not shared
        common = c;
        ++sets;
    }
    shared_vector<const unsigned short> getField_device_health() const override { return fdh; }
    void setField_device_health(const shared_vector<const unsigned short>& v) override
    {
        fdh = v;
        ++sets;
    }
    // Hands the old content back to the caller in v, so a swap changes both sides. It has its own
    // counter because an assignment that used it would alter its source.
    void swapField_device_health(shared_vector<const unsigned short>& v) override
    {
        std::swap(fdh, v);
        ++swaps;
    }
    unsigned short getGlobal_status() const override { return status; }
    void setGlobal_status(unsigned short v) override
    {
        status = v;
        ++sets;
    }
    unsigned short getGlobal_health() const override { return health; }
    void setGlobal_health(unsigned short v) override
    {
        health = v;
        ++sets;
    }
    shared_vector<const float> getTemperature_hexapod() const override { return temp; }
    void setTemperature_hexapod(const shared_vector<const float>& v) override
    {
        temp = v;
        ++sets;
    }
    void swapTemperature_hexapod(shared_vector<const float>& v) override
    {
        std::swap(temp, v);
        ++swaps;
    }
    bool getDegraded_mode() const override { return degraded; }
    void setDegraded_mode(bool v) override
    {
        degraded = v;
        ++sets;
    }
    shared_vector<const bool> getEncoder_fail() const override { return fail; }
    void setEncoder_fail(const shared_vector<const bool>& v) override
    {
        fail = v;
        ++sets;
    }
    void swapEncoder_fail(shared_vector<const bool>& v) override
    {
        std::swap(fail, v);
        ++swaps;
    }

    // Starts non-null because setCommon dereferences what it is given, and the self-assignment
    // test passes this initial object through it.
    std::shared_ptr<kivif::CommonSvParameters> common = std::make_shared<PlainCommon>();
    shared_vector<const unsigned short> fdh;
    unsigned short status = 0, health = 0;
    shared_vector<const float> temp;
    bool degraded = false;
    shared_vector<const bool> fail;
    int sets = 0, swaps = 0;
};

// Unlike MemHealth, this class stores the common pointer as given, so source and target share one
// object after an assignment and a null pointer passes through. The enumeration array travels as a
// std::vector and has no swap function to override.
class MemMovement : public brelif::PsMovementStatesSv {
public:
    std::unique_ptr<brelif::PsMovementStatesSv> clone() const override { return nullptr; }
    bool keyEquals(const brelif::PsMovementStatesSv&) const override { return false; }
    std::unique_ptr<brelif::PsMovementStatesSv> cloneKey() const override { return nullptr; }
    bool hasKey() const override { return false; }
    std::shared_ptr<kivif::CommonSvParameters> getCommon() const override { return common; }
    void setCommon(const std::shared_ptr<kivif::CommonSvParameters>& v) override { common = v; }
    vantif::MovementState getPact_movement_state() const override { return state; }
    void setPact_movement_state(vantif::MovementState v) override { state = v; }
    std::vector<vantif::MovementState> getActuators_movement_states() const override { return states; }
    void setActuators_movement_states(const std::vector<vantif::MovementState>& v) override { states = v; }

    std::shared_ptr<kivif::CommonSvParameters> common;
    // Differs from the in_position that the test assigns, so a setter that was not called would
    // show.
    vantif::MovementState state = vantif::not_moving;
    std::vector<vantif::MovementState> states;
};

TEST(CopyAssignment, CopiesEveryMemberThroughSettersNeverSwap)
{
    MemHealth src;
    // Held as PlainCommon because the fields are set directly, which the interface type does not
    // offer. The pointer also serves at the end to show that the source still holds this same
    // object.
    auto c = std::make_shared<PlainCommon>();
    c->timestamp = 12.5;
    c->quality = true;
    c->display_value = "ok";
    src.common = c;
    // 65535 is the largest 16-bit unsigned value, so a detour through a signed or narrower type
    // would show.
    src.fdh = owned<unsigned short>({1, 2, 65535});
    src.status = 7;
    src.health = 9;
    // These values are exact in binary floating point, so the checks below can use plain equality.
    src.temp = owned<float>({1.5f, -2.5f});
    src.degraded = true;
    src.fail = owned<bool>({true, false, true});

    MemHealth dst;
    // The assignment must go through the base class. Written as dst = src it would pick
    // MemHealth's implicit operator, which also copies the fields, counters included, and sets
    // would end at 0, the source's count, not 7.
    brelif::PsHealthSv& target = dst;
    const brelif::PsHealthSv& source = src;
    brelif::PsHealthSv& result = (target = source);

    // The operator must return the target itself and not a copy, as built-in assignment does.
    EXPECT_EQ(&result, &target);
    // One call for each of the seven members: common, field_device_health, global_status,
    // global_health, temperature_hexapod, degraded_mode and encoder_fail. A member added to the
    // interface changes this number here and in the self-assignment test.
    EXPECT_EQ(dst.sets, 7);
    EXPECT_EQ(dst.swaps, 0);
    EXPECT_EQ(dst.common->getTimestamp(), 12.5);
    EXPECT_TRUE(dst.common->getQuality());
    EXPECT_EQ(dst.common->getDisplay_value(), "ok");
    EXPECT_EQ(values(dst.fdh), (std::vector<unsigned short>{1, 2, 65535}));
    EXPECT_EQ(dst.status, 7);
    EXPECT_EQ(dst.health, 9);
    EXPECT_EQ(values(dst.temp), (std::vector<float>{1.5f, -2.5f}));
    EXPECT_TRUE(dst.degraded);
    EXPECT_EQ(values(dst.fail), (std::vector<bool>{true, false, true}));
    // The source is unchanged.
    EXPECT_EQ(src.fdh.size(), 3u);
    // The source still holds its original object; setCommon gave the target one of its own.
    EXPECT_EQ(src.common.get(), c.get());
}

// Assignment has no shortcut for equal addresses: the seven setters still run, each with the value
// its own getter returned, and must leave that value as it was.
TEST(CopyAssignment, SelfAssignmentSetsEveryMemberToItsOwnValue)
{
    MemHealth e;
    e.status = 3;
    e.temp = owned<float>({4.0f});
    // The base reference selects the interface's operator; through e itself the implicit one of
    // MemHealth would run.
    brelif::PsHealthSv& ref = e;
    ref = ref;
    EXPECT_EQ(e.sets, 7);
    EXPECT_EQ(e.status, 3);
    EXPECT_EQ(values(e.temp), std::vector<float>{4.0f});
}

TEST(CopyAssignment, EnumerationMembersAndArrays)
{
    MemMovement src, dst;
    src.common = std::make_shared<PlainCommon>();
    src.state = vantif::in_position;
    // The last element is no named enumerator; it shows that the values are copied without a check
    // or a mapping to known ones.
    src.states = {vantif::moving, vantif::in_position, static_cast<vantif::MovementState>(7)};
    // Only the left side needs the cast, since its static type selects the operator; src converts
    // to the base reference by itself.
    static_cast<brelif::PsMovementStatesSv&>(dst) = src;
    EXPECT_EQ(dst.state, vantif::in_position);
    EXPECT_EQ(dst.states, src.states);  // values outside the enumerators pass unchanged
    // Compares pointers, not contents, which holds because MemMovement's setter shares the object.
    EXPECT_EQ(dst.common, src.common);
}

// --- shape of the generated classes ---------------------------------------

template <typename T, typename = void>
struct has_getCommon : std::false_type {
};
// Chosen when the address of T::getCommon can be formed, inherited members included; otherwise the
// primary template above answers false. An overloaded getCommon would also give false, as its
// address alone has no single type.
template <typename T>
struct has_getCommon<T, std::void_t<decltype(&T::getCommon)>> : std::true_type {
};

template <typename T, typename = void>
struct has_swapActuators : std::false_type {
};
template <typename T>
struct has_swapActuators<T, std::void_t<decltype(&T::swapActuators_movement_states)>> : std::true_type {
};

// Tells whether T is defined and not just declared, since sizeof is ill-formed for an incomplete
// type. The answer for a type is fixed at first use, so the headers that define it must be
// included before.
template <typename T, typename = void>
struct is_complete : std::false_type {
};
template <typename T>
struct is_complete<T, std::void_t<decltype(sizeof(T))>> : std::true_type {
};

// These are compile-time checks: a mismatch stops the build, and the test body does nothing when
// it runs.
TEST(ModelShape, AccessorsFollowTheDefinition)
{
    static_assert(!has_getCommon<brelif::PsPositionSetPointsSv>::value);
    static_assert(!has_getCommon<brelif::MirrorShapeSetPoints>::value);
    static_assert(!has_getCommon<brelif::LegPositionSetPoints>::value);
    // The positive case shows that the trait can find the accessor, which gives the three negative
    // ones above their meaning.
    static_assert(has_getCommon<brelif::SaStatusSv>::value);
    static_assert(!has_swapActuators<brelif::SaMovementStatesSv>::value);
    // Comparing the whole member pointer type fixes the return type and the const at once. It also
    // requires the accessor to be declared in this very class, since the address of an inherited
    // member has the base class in its type.
    static_assert(std::is_same_v<decltype(&brelif::PsKinematicsSv::getMirror_pos_avarage),
                                 shared_vector<const double> (brelif::PsKinematicsSv::*)() const>);
    // The same member name has two shapes: an array of int in SaHealthSv, and a single unsigned
    // short in PsHealthSv below.
    static_assert(std::is_same_v<decltype(&brelif::SaHealthSv::getGlobal_status),
                                 shared_vector<const int> (brelif::SaHealthSv::*)() const>);
    static_assert(std::is_same_v<decltype(&brelif::PsHealthSv::getGlobal_status),
                                 unsigned short (brelif::PsHealthSv::*)() const>);
    static_assert(std::is_same_v<decltype(&brelif::PsStatusSv::getLinear_encoders_initialized),
                                 bool (brelif::PsStatusSv::*)() const>);
    static_assert(std::is_abstract_v<brelif::PsStatusSv>);
    static_assert(std::is_base_of_v<tarn::mox::ps::DataEntity<brelif::PsStatusSv>, brelif::PsStatusSv>);
    // Comparing with unsigned literals without a cast works only while the enumeration stays
    // unscoped.
    static_assert(brelif::legpos == 2u && brelif::mirrorpos == 1u && brelif::disabled == 0u);
    static_assert(std::is_same_v<std::underlying_type_t<brelif::ActuationMode>, unsigned int>);
    // Structures are passed as shared pointers by const reference and enumerations by value. The
    // synchronous call returns the string itself, the asynchronous one below a future of it.
    static_assert(
        std::is_same_v<decltype(&brelif::SaCmds::SetLegPosition),
                       std::string (brelif::SaCmds::*)(const std::shared_ptr<brelif::LegPositionSetPoints>&)>);
    static_assert(std::is_same_v<decltype(&brelif::AsyncPsCmds::SetActuationMode),
                                 tarn::mox::future<std::string> (brelif::AsyncPsCmds::*)(brelif::ActuationMode)>);
    // All bases are virtual: one ClientRrEntity and one RrEntity however reached.
    static_assert(std::is_base_of_v<tarn::mox::rr::ClientRrEntity, brelif::PsCmdsSync>);
    static_assert(std::is_base_of_v<tarn::mox::rr::RrEntity, brelif::PsCmdsAsync>);
    // The traits of the asynchronous interface exist only with false as the second argument, which
    // is why its rows in the table of the next test differ from the others.
    static_assert(!is_complete<tarn::mox::MoxTypeTraits<brelif::AsyncPsCmds, true>>::value);
    static_assert(is_complete<tarn::mox::MoxTypeTraits<brelif::AsyncPsCmds, false>>::value);
}

TEST(RegisteredNames, EveryTypeAndServiceOfTheLibrary)
{
    using tarn::mox::MoxTypeTraits;
    struct Row {
        const char* libraryName;
        const char* name;
        const char* expected;
    };
// Takes the bare type name, because it is used both after brelif:: and as text. ROW(PsCmds, true)
// reads the two names from MoxTypeTraits<brelif::PsCmds, true> and expects "brelif_PsCmds", joined
// from two adjacent literals.
#define ROW(T, B) \
    Row \
    { \
        MoxTypeTraits<brelif::T, B>::libraryName, MoxTypeTraits<brelif::T, B>::name, "brelif_" #T \
    }
    const Row rows[] = {ROW(LcsPtpStatusSv, true),
                        ROW(PsStatusSv, true),
                        ROW(PsKinematicsSv, true),
                        ROW(PsHealthSv, true),
                        ROW(PsMovementStatesSv, true),
                        ROW(PsModeSv, true),
                        ROW(PsPowerStateSv, true),
                        ROW(PsParamForCorrectionsSv, true),
                        ROW(PsCorrectedMirrorPosSv, true),
                        ROW(PsFunctionOperationalStateSv, true),
                        ROW(PsPositionSetPointsSv, true),
                        ROW(PsCmds, true),
                        ROW(PsCmdsSync, true),
                        ROW(PsCmdsAsync, true),
                        ROW(AsyncPsCmds, false),
                        ROW(SaMovementStatesSv, true),
                        ROW(SaFunctionOperationalStateSv, true),
                        ROW(SaModeSv, true),
                        ROW(SaPowerStateSv, true),
                        ROW(SaForceCorrectionSv, true),
                        ROW(SaCorrectedActuatorForceSv, true),
                        ROW(SaHealthSv, true),
                        ROW(SaStatusSv, true),
                        ROW(MirrorShapeSetPoints, true),
                        ROW(LegPositionSetPoints, true),
                        ROW(SaCmds, true),
                        ROW(SaCmdsSync, true),
                        ROW(SaCmdsAsync, true),
                        ROW(AsyncSaCmds, false)};
#undef ROW
    // Guards against a row lost by accident; adding or removing a type means changing this number
    // too.
    EXPECT_EQ(std::size(rows), 29u);
    for (const auto& r : rows) {
        // Compares characters, not addresses. As these are expectations and not assertions, one
        // run reports every row that is wrong.
        EXPECT_STREQ(r.libraryName, "brelif");
        EXPECT_STREQ(r.name, r.expected);
    }
}

}  // namespace
