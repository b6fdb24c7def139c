// Member accessors of the wql adapters, by accessor kind: views of numeric
// arrays, copies of uint16/bool/enumeration arrays, uint16 and enumeration
// scalars, strings and the common view.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brelif/wql/BrelifWqlImpl.hpp"
#include "brelif_samples.hpp"
#include "mox/MoxException.hpp"
#include "mox/wql/list.hpp"

namespace {

using samples::toVector;
using samples::values;
using tarn::mox::shared_vector;

// One array member per accessor kind: the adapter, the element type, whether
// the getter views the message, and the member's accessors and field.
#define ARRAY_MEMBER(Name, Type, Member, Field, Elem, IsView) \
    struct Name { \
        using Adapter = brelif::wql::Type##Impl; \
        using E = Elem; \
        static constexpr bool view = IsView; \
        static shared_vector<const E> get(const Adapter& a) { return a.get##Member(); } \
        static void set(Adapter& a, const shared_vector<const E>& v) { a.set##Member(v); } \
        static void swap(Adapter& a, shared_vector<const E>& v) { a.swap##Member(v); } \
        static const auto& field(const Adapter& a) { return a.getWqlMessage()->Field(); } \
    };

// The last argument picks the branch of ViewsShareTheFieldCopiesOwnTheirStorage: rows with true
// must hand out the field's own storage, rows with false a buffer of their own. Protobuf has no
// 16-bit field type, so the unsigned short elements sit in a wider field and have to be converted
// on reading.
ARRAY_MEMBER(DoubleView, PsStatusSv, Pact_length, pact_length, double, true)
ARRAY_MEMBER(FloatView, PsHealthSv, Temperature_hexapod, temperature_hexapod, float, true)
ARRAY_MEMBER(Int32View, SaHealthSv, Global_status, global_status, int, true)
ARRAY_MEMBER(Uint32View, SaStatusSv, Actuator_health, actuator_health, unsigned int, true)
ARRAY_MEMBER(Uint16Copy, PsHealthSv, Field_device_health, field_device_health, unsigned short, false)
ARRAY_MEMBER(BoolCopy, PsHealthSv, Encoder_fail, encoder_fail, bool, false)
#undef ARRAY_MEMBER

template <class M>
class ArrayMember : public ::testing::Test {
protected:
    using A = typename M::Adapter;
    using E = typename M::E;
    // Tests call this again with the same seed and length to rebuild an expected array, so the
    // values must depend on nothing else.
    static shared_vector<const E> vals(std::size_t n, int seed = 3) { return values<E>(seed, n); }
};
using ArrayKinds = ::testing::Types<DoubleView, FloatView, Int32View, Uint32View, Uint16Copy, BoolCopy>;
TYPED_TEST_SUITE(ArrayMember, ArrayKinds);

TYPED_TEST(ArrayMember, NewMemberIsEmpty)
{
    // The adapter is used without any setter call, so this is the state of an untouched field: no
    // elements, and for a view no storage behind it either.
    typename TypeParam::Adapter a;
    auto v = TypeParam::get(a);
    EXPECT_EQ(v.size(), 0u);
    if (TypeParam::view) {
        EXPECT_EQ(v.capacity(), 0u);
    }
}

TYPED_TEST(ArrayMember, SetStoresEveryGivenElementWhateverTheInterfaceLength)
{
    typename TypeParam::Adapter a;
    // The encoder refuses a message that lacks required fields, so the sample is filled first and
    // then one array is replaced.
    samples::fill(a);
    const auto seven = this->vals(7);  // every interface length here is 6, 9, 12, 15 or 70
    TypeParam::set(a, seven);
    EXPECT_EQ(toVector(TypeParam::get(a)), toVector(seven));

    // The round trip shows that neither the encoder nor the decoder cuts or pads the array to the
    // interface length.
    std::string text;
    ASSERT_TRUE(a.toByteArray(text));
    typename TypeParam::Adapter decoded;
    ASSERT_TRUE(decoded.fromByteArray(text));
    EXPECT_EQ(toVector(TypeParam::get(decoded)), toVector(seven));

    // An empty argument has to clear the field. A setter that returned early on it would leave the
    // seven elements in place.
    TypeParam::set(a, {});
    EXPECT_EQ(TypeParam::get(a).size(), 0u);
}

TYPED_TEST(ArrayMember, SetTakesOnlyTheVisibleWindow)
{
    using E = typename TypeParam::E;
    typename TypeParam::Adapter a;
    const auto six = this->vals(6);
    // Offset 2, length 3 and capacity 4 (six minus the offset) show elements 2, 3 and 4. A setter
    // that went by capacity would store four elements, and one that ignored the offset would start
    // at element 0.
    const shared_vector<const E> window(six.dataPtr(), 2, 3, 4);
    TypeParam::set(a, window);
    EXPECT_EQ(toVector(TypeParam::get(a)), std::vector<E>(six.begin() + 2, six.begin() + 5));
}

TYPED_TEST(ArrayMember, SetFromItsOwnViewKeepsOrMovesTheValues)
{
    using E = typename TypeParam::E;
    typename TypeParam::Adapter a;
    const auto six = this->vals(6);
    TypeParam::set(a, six);

    // For the view kinds the argument points into the very field being written, so a setter that
    // clears the field before it copies would destroy its own source.
    TypeParam::set(a, TypeParam::get(a));
    EXPECT_EQ(toVector(TypeParam::get(a)), toVector(six));

    const auto own = TypeParam::get(a);
    // Here source and destination overlap: elements 2 to 4 of the field move to positions 0 to 2
    // of the same buffer. The result has to equal the old window even though the first elements
    // are overwritten on the way.
    TypeParam::set(a, shared_vector<const E>(own.dataPtr(), 2, 3, own.capacity() - 2));
    EXPECT_EQ(toVector(TypeParam::get(a)), std::vector<E>(six.begin() + 2, six.begin() + 5));
}

TYPED_TEST(ArrayMember, SwapStoresAndLeavesTheArgumentAlone)
{
    typename TypeParam::Adapter a;
    TypeParam::set(a, this->vals(6, 1));
    // Length and seed both differ from the stored array, so a real exchange of buffers would show
    // up in the size, the pointer and the values of the argument.
    auto mine = this->vals(5, 9);
    const auto* data = mine.data();
    // The owner count is taken before the call to show that the adapter keeps no reference to the
    // caller's buffer.
    const long owners = mine.use_count();
    TypeParam::swap(a, mine);
    EXPECT_EQ(toVector(TypeParam::get(a)), toVector(this->vals(5, 9)));
    EXPECT_EQ(mine.size(), 5u);
    EXPECT_EQ(mine.data(), data);
    EXPECT_EQ(mine.use_count(), owners);
    EXPECT_EQ(toVector(mine), toVector(this->vals(5, 9)));
}

TYPED_TEST(ArrayMember, ViewsShareTheFieldCopiesOwnTheirStorage)
{
    using E = typename TypeParam::E;
    // The adapter lives on the heap so that the branch for copies can destroy it and still read
    // the result.
    auto a = std::make_unique<typename TypeParam::Adapter>();
    TypeParam::set(*a, this->vals(6));
    const long messageOwners = a->getWqlMessage().use_count();
    auto got = TypeParam::get(*a);
    EXPECT_EQ(a->getWqlMessage().use_count(), messageOwners) << "a view must not keep the message alive";

    if constexpr (TypeParam::view) {
        EXPECT_EQ(got.data(), TypeParam::field(*a).data());
        EXPECT_EQ(got.capacity(), static_cast<std::size_t>(TypeParam::field(*a).Capacity()));
        // get_deleter returns non-null just when the pointer was built with exactly this deleter
        // type, which shows that releasing the view does not free the field's storage.
        EXPECT_NE(std::get_deleter<tarn::mox::util::list::NoopDeleter<E*>>(got.dataPtr()), nullptr);
        EXPECT_FALSE(got.owns_storage());

        // A write past the capacity ends the view: it keeps its old count, a
        // new view sees the new storage.
        const std::size_t before = got.size();
        TypeParam::set(*a, this->vals(got.capacity() + 1));
        // From here on, got may be asked for its size, capacity and pointer but not for its
        // elements: the field has moved to a larger block and the old one may be gone.
        EXPECT_EQ(got.size(), before);
        auto fresh = TypeParam::get(*a);
        EXPECT_EQ(fresh.size(), got.capacity() + 1);
        EXPECT_NE(fresh.data(), got.data());
    } else {
        EXPECT_TRUE(got.owns_storage());
        EXPECT_EQ(got.capacity(), got.size());
        a.reset();  // the copy outlives the entity
        EXPECT_EQ(toVector(got), toVector(this->vals(6)));
    }
}

TEST(Uint16Members, ReadTheLow16BitsOfTheStoredValue)
{
    struct Case {
        unsigned int stored;
        unsigned short read;
    };
    // The read value is the stored one modulo 65536: 70000 - 65536 = 4464, and 65536 itself reads
    // as 0.
    const Case cases[] = {{0, 0}, {65535, 65535}, {65536, 0}, {70000, 4464}, {4294967295u, 65535}};
    for (const auto& c : cases) {
        brelif::wql::PsHealthSvImpl a;  // as decoded from a peer
        // Values above 65535 can't pass through the setter, whose parameter is 16 bits wide, so
        // they are put straight into the message. The array getter and the scalar getter must cut
        // them down alike.
        a.getWqlMessage()->add_field_device_health(c.stored);
        a.getWqlMessage()->set_global_status(c.stored);
        EXPECT_EQ(a.getField_device_health()[0], c.read) << c.stored;
        EXPECT_EQ(a.getGlobal_status(), c.read) << c.stored;
    }
    brelif::wql::PsHealthSvImpl a;
    a.setGlobal_health(65535);
    // Widening must not extend a sign: 65535 has to arrive as 65535, not as 4294967295.
    EXPECT_EQ(a.getWqlMessage()->global_health(), 65535u);
    EXPECT_EQ(a.getGlobal_health(), 65535);
}

TEST(MovementStateMembers, ValuesOutsideTheEnumeratorsAreDropped)
{
    using vantif::MovementState;
    const auto bogus = static_cast<MovementState>(7);
    // Converted to a 32-bit int this is -1, so it tests the lower bound of the range check where 7
    // tests the upper one.
    const auto huge = static_cast<MovementState>(0xFFFFFFFFu);

    auto a = std::make_unique<brelif::wql::SaMovementStatesSvImpl>();
    // Dropping closes the gap: not_moving goes in at index 3 and comes out at index 2. An index
    // therefore matches the input only as long as no element before it was dropped.
    a->setActuators_movement_states({vantif::moving, vantif::in_position, bogus, vantif::not_moving, huge});
    EXPECT_EQ(a->getActuators_movement_states(),
              (std::vector<MovementState>{vantif::moving, vantif::in_position, vantif::not_moving}));

    a->setWh_movement_state(vantif::in_position);
    // For the scalar, a dropped value means that the earlier one stays; it is not reset to the
    // default.
    a->setWh_movement_state(bogus);
    a->setWh_movement_state(huge);
    EXPECT_EQ(a->getWh_movement_state(), vantif::in_position);

    auto copy = a->getActuators_movement_states();
    a.reset();  // a copy, not a view
    EXPECT_EQ(copy.size(), 3u);

    brelif::wql::PsMovementStatesSvImpl fresh;
    EXPECT_TRUE(fresh.getActuators_movement_states().empty());
    EXPECT_EQ(fresh.getPact_movement_state(), vantif::not_moving);
}

TEST(ScalarAndStringMembers, SetMarksPresentAndGetReturnsValues)
{
    brelif::wql::PsModeSvImpl mode;
    // An unset field reads as 0 just like a field set to 0. Presence tells them apart, and
    // presence is what the encoder's completeness check goes by.
    EXPECT_EQ(mode.getMode(), 0);
    EXPECT_FALSE(mode.getWqlMessage()->has_mode());
    mode.setMode(-42);
    EXPECT_EQ(mode.getMode(), -42);
    EXPECT_TRUE(mode.getWqlMessage()->has_mode());

    brelif::wql::PsFunctionOperationalStateSvImpl state;
    EXPECT_EQ(state.getState(), "");
    state.setState("READY");
    std::string got = state.getState();
    got += " changed";
    EXPECT_EQ(state.getState(), "READY") << "the getter returns a copy";

    brelif::wql::PsParamForCorrectionsSvImpl p;
    // Negative zero compares equal to the default 0.0, so a setter that skipped default values
    // would leave the field absent.
    p.setAlt(-0.0);
    p.setDome_temperature(21.5);
    EXPECT_TRUE(p.getWqlMessage()->has_alt());
    EXPECT_EQ(p.getDome_temperature(), 21.5);
}

TEST(CommonMember, IsOneLiveViewOfTheMessage)
{
    brelif::wql::PsModeSvImpl a;
    auto first = a.getCommon();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), a.getCommon().get());
    EXPECT_TRUE(a.getWqlMessage()->has_common()) << "present from construction on";
    EXPECT_EQ(first->getTimestamp(), 0.0);
    EXPECT_FALSE(first->getQuality());
    EXPECT_EQ(first->getDisplay_value(), "");

    // The write goes through the view into the message, so a later getter, the message itself and
    // a clone must show it without any call to setCommon.
    first->setTimestamp(12.5);
    EXPECT_EQ(a.getCommon()->getTimestamp(), 12.5);
    EXPECT_EQ(a.getWqlMessage()->common().timestamp(), 12.5);
    EXPECT_EQ(a.clone()->getCommon()->getTimestamp(), 12.5);

    auto mine = samples::commonValues();
    a.setCommon(mine);
    // The view taken before setCommon shows the new values, so the setter has to fill the existing
    // submessage and not put another in its place.
    samples::expectSameCommon(*mine, *first);
    mine->setQuality(false);
    EXPECT_TRUE(first->getQuality()) << "later changes of the argument must not reach the entity";

    // Source and destination are the same submessage here; clearing it before reading would lose
    // the values.
    a.setCommon(a.getCommon());
    samples::expectSameCommon(*samples::commonValues(), *first);
}

TEST(CommonMember, FollowsDecodingAndOutlivesNothing)
{
    brelif::wql::PsModeSvImpl source;
    source.setCommon(samples::commonValues());
    source.setMode(3);
    std::string text;
    ASSERT_TRUE(source.toByteArray(text));

    auto target = std::make_unique<brelif::wql::PsModeSvImpl>();
    // The view is taken before decoding and read after it, so decoding must fill the submessage
    // object this view already points to.
    auto view = target->getCommon();
    ASSERT_TRUE(target->fromByteArray(text));
    samples::expectSameCommon(*source.getCommon(), *view);

    // The clone has to be made while target still exists, because the view reads from target's
    // message and has nothing to read once that is gone.
    auto independent = view->clone();
    target.reset();
    view.reset();  // after its parent: frees nothing twice
    samples::expectSameCommon(*source.getCommon(), *independent);
}

TEST(CommonMember, StaysPresentAfterAFailedDecode)
{
    brelif::wql::PsModeSvImpl a;
    auto view = a.getCommon();
    // Parsing clears the message first, and with it the presence of common. Unless the adapter
    // marks common present again, values written later through the old view would be missing from
    // the encoding.
    EXPECT_FALSE(a.fromByteArray(std::string()));  // no common in the input
    view->setTimestamp(1.0);
    view->setQuality(true);
    view->setDisplay_value("after");
    a.setMode(2);
    std::string text;
    ASSERT_TRUE(a.toByteArray(text)) << "values set through the view must be sent";
    brelif::wql::PsModeSvImpl b;
    ASSERT_TRUE(b.fromByteArray(text));
    EXPECT_EQ(b.getCommon()->getDisplay_value(), "after");

    const char badKey[] = {0x00};
    EXPECT_FALSE(a.fromByteArray(badKey, sizeof badKey));
    EXPECT_EQ(view->getDisplay_value(), "") << "a failed decode clears common too";
}

TEST(CommonMember, EmptyArgumentIsRefused)
{
    brelif::wql::PsStatusSvImpl a;
    EXPECT_THROW(a.setCommon(nullptr), tarn::mox::DataEntityNullException);

    // A source whose common is empty fails the copy the same way.
    struct NoCommon : brelif::wql::LcsPtpStatusSvImpl {
        std::shared_ptr<kivif::CommonSvParameters> getCommon() const override { return nullptr; }
    };
    brelif::wql::LcsPtpStatusSvImpl target;
    EXPECT_THROW(target.copy(NoCommon()), tarn::mox::DataEntityNullException);
}

TEST(WrappingAdapter, ViewsTheCallersMessage)
{
    generated::wql::brelif::LegPositionSetPoints message;
    {
        // The inner block ends the adapter's life before the message is checked. The message is a
        // local variable, so the adapter must not delete it.
        brelif::wql::LegPositionSetPointsImpl view(&message);
        view.setAbsolute(true);
        view.setSetpoint_vector(values<double>(1, 15));
        EXPECT_EQ(view.getWqlMessage().get(), &message);
    }
    EXPECT_TRUE(message.absolute());
    EXPECT_EQ(message.setpoint_vector_size(), 15);
    EXPECT_TRUE(message.IsInitialized());

    EXPECT_THROW(brelif::wql::PsPositionSetPointsSvImpl(nullptr), tarn::mox::DataEntityNullException);
}

TEST(UnknownFields, SurviveReencodingButNotClone)
{
    brelif::wql::PsModeSvImpl a;
    a.setCommon(samples::commonValues());
    a.setMode(5);
    std::string known;
    ASSERT_TRUE(a.toByteArray(known));
    // The key b8 06 is the varint 0x38 + 6 * 128 = 824, which is 103 * 8 + 0: field 103 with wire
    // type 0. The explicit length counts the bytes instead of relying on a terminator.
    const std::string extra("\xb8\x06\x2a", 3);  // field 103, varint 42
    ASSERT_TRUE(a.fromByteArray(known + extra));

    std::string again;
    ASSERT_TRUE(a.toByteArray(again));
    // Exact equality holds because the unknown field was appended last and is written back after
    // the known ones.
    EXPECT_EQ(again, known + extra);

    std::string cloned;
    // A clone takes over the members the interface knows, so field 103 has no way across.
    ASSERT_TRUE(dynamic_cast<brelif::wql::PsModeSvImpl&>(*a.clone()).toByteArray(cloned));
    EXPECT_EQ(cloned, known);
}

TEST(Decoding, RefusesAMissingRequiredField)
{
    brelif::wql::PsModeSvImpl a;
    a.setCommon(samples::commonValues());
    std::string text;
    EXPECT_FALSE(a.toByteArray(text)) << "mode unset";
    // The partial serializer skips the completeness check and yields the bytes that toByteArray
    // refuses, so the decoder's own check is what gets tested.
    ASSERT_TRUE(a.getWqlMessage()->SerializePartialToString(&text));
    brelif::wql::PsModeSvImpl b;
    EXPECT_FALSE(b.fromByteArray(text));

    brelif::wql::PsModeSvImpl noCommonValues;
    // With mode set, the required fields inside common are the remaining gap: completeness is
    // checked down into submessages.
    noCommonValues.setMode(1);
    EXPECT_FALSE(noCommonValues.toByteArray(text)) << "common is present but empty";
}

TEST(FrameEncoding, ReplacesWhatTheFrameHeld)
{
    brelif::wql::PsModeSvImpl a;
    a.setCommon(samples::commonValues());
    a.setMode(1);
    // The frame starts out longer than the encoding, so writing into the old buffer without
    // resizing it would leave a tail of x bytes.
    zmq::message_t frame(std::string(1000, 'x'));
    ASSERT_TRUE(a.toByteArray(frame));
    EXPECT_EQ(frame.size(), a.getWqlMessage()->ByteSizeLong());
    std::string text;
    ASSERT_TRUE(a.toByteArray(text));
    EXPECT_EQ(frame.to_string(), text);
}

}  // namespace
