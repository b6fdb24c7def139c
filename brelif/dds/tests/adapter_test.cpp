// The DDS adapters of interface A: the model's types over DDS samples, with
// numeric arrays read in place and every value held by the sample.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "brelif/ddsimpl/LcsPtpStatusSv.hpp"
#include "brelif/ddsimpl/LegPositionSetPoints.hpp"
#include "brelif/ddsimpl/MirrorShapeSetPoints.hpp"
#include "brelif/ddsimpl/PsCorrectedMirrorPosSv.hpp"
#include "brelif/ddsimpl/PsFunctionOperationalStateSv.hpp"
#include "brelif/ddsimpl/PsHealthSv.hpp"
#include "brelif/ddsimpl/PsKinematicsSv.hpp"
#include "brelif/ddsimpl/PsModeSv.hpp"
#include "brelif/ddsimpl/PsMovementStatesSv.hpp"
#include "brelif/ddsimpl/PsParamForCorrectionsSv.hpp"
#include "brelif/ddsimpl/PsPositionSetPointsSv.hpp"
#include "brelif/ddsimpl/PsPowerStateSv.hpp"
#include "brelif/ddsimpl/PsStatusSv.hpp"
#include "brelif/ddsimpl/SaCorrectedActuatorForceSv.hpp"
#include "brelif/ddsimpl/SaForceCorrectionSv.hpp"
#include "brelif/ddsimpl/SaFunctionOperationalStateSv.hpp"
#include "brelif/ddsimpl/SaHealthSv.hpp"
#include "brelif/ddsimpl/SaModeSv.hpp"
#include "brelif/ddsimpl/SaMovementStatesSv.hpp"
#include "brelif/ddsimpl/SaPowerStateSv.hpp"
#include "brelif/ddsimpl/SaStatusSv.hpp"
#include "kivif/ddsimpl/CommonSvParameters.hpp"
#include "mox/testing/PlainCommon.hpp"
#include "mox/MoxException.hpp"

namespace {

namespace impl = generated::ddsimpl::brelif;
using tarn::mox::make_shared_vector;
using tarn::mox::shared_vector;
using tarn::mox::icd::dds::noOpDeleter;

// Element i is seed * 100 + i, plus 0.5 for floating types, so short arrays of different seeds
// share no values: seed 2 gives 200, 201, 202 as integers and 200.5, 201.5, 202.5 as doubles. A
// bool is true where i + seed is divisible by 3, so seed 1 sets elements 2 and 5 of six, and the
// patterns recur every three seeds.
template <class E>
std::vector<E> valuesOf(std::size_t n, int seed)
{
    std::vector<E> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        if constexpr (std::is_same<E, bool>::value)
            out[i] = (i + static_cast<std::size_t>(seed)) % 3 == 0;
        else
            out[i] = static_cast<E>(seed * 100 + static_cast<int>(i)) +
                     static_cast<E>(std::is_floating_point<E>::value ? 0.5 : 0);
    }
    return out;
}

// Copies the elements into a plain vector, so that handles compare by value wherever their storage
// lies.
template <class E>
std::vector<E> contents(const shared_vector<const E>& v)
{
    return std::vector<E>(v.begin(), v.end());
}

// The handle gets storage of its own, so the vector passed in may be a temporary.
template <class E>
shared_vector<const E> owned(const std::vector<E>& values)
{
    return make_shared_vector<const E>(values.begin(), values.end());
}

// ---------------------------------------------------------------- every adapter type

template <class ST>
class EveryAdapter : public ::testing::Test {
};

using Adapters =
    ::testing::Types<impl::LcsPtpStatusSv, impl::PsStatusSv, impl::PsKinematicsSv, impl::PsHealthSv,
                     impl::PsMovementStatesSv, impl::PsModeSv, impl::PsPowerStateSv, impl::PsParamForCorrectionsSv,
                     impl::PsCorrectedMirrorPosSv, impl::PsFunctionOperationalStateSv, impl::PsPositionSetPointsSv,
                     impl::SaMovementStatesSv, impl::SaFunctionOperationalStateSv, impl::SaModeSv, impl::SaPowerStateSv,
                     impl::SaForceCorrectionSv, impl::SaCorrectedActuatorForceSv, impl::SaHealthSv, impl::SaStatusSv,
                     impl::MirrorShapeSetPoints, impl::LegPositionSetPoints,
                     generated::ddsimpl::kivif::CommonSvParameters>;
// The typed tests below run once for each type in this list; an adapter is covered by them as soon
// as it is added there.
TYPED_TEST_SUITE(EveryAdapter, Adapters);

// These types have no key, so keyEquals answers false even when an entity is compared with itself.
TYPED_TEST(EveryAdapter, NewEntityHoldsADefaultSampleAndHasNoKey)
{
    using ST = TypeParam;
    const ST a;
    EXPECT_EQ(a.getDdsSample(), typename ST::DdsType{});
    EXPECT_FALSE(a.hasKey());
    EXPECT_FALSE(a.keyEquals(a));

    const auto clone = a.clone();
    // clone returns the model's type; the cast shows that the object behind it is again this
    // adapter. The addresses below then show that it has a sample of its own.
    const auto* st = dynamic_cast<const ST*>(clone.get());
    ASSERT_NE(st, nullptr);
    EXPECT_NE(&st->getDdsSample(), &a.getDdsSample());
    EXPECT_FALSE(a.keyEquals(*clone));
}

// A placeholder is an adapter over a null sample. Building and destroying one must not touch the
// sample, whether the null comes in a holder or as a raw pointer.
TYPED_TEST(EveryAdapter, PlaceholderIsBuiltMovedOntoAndDestroyed)
{
    using ST = TypeParam;
    using D = typename ST::DdsType;
    {
        ST unused{typename ST::Holder(nullptr, &noOpDeleter<D>)};
    }
    {
        ST unused(static_cast<D*>(nullptr));
    }

    // A lent sample on the heap: freeing it twice, or not at all, shows under ASan.
    auto lent = std::make_unique<D>();
    // The no-op deleter means that this holder frees nothing; lent remains the owner throughout.
    ST placeholder{typename ST::Holder(nullptr, &noOpDeleter<D>)};
    {
        ST viewing(lent.get());
        // viewing is gone after this block, so the placeholder must have taken over pointers into
        // the sample itself and none into the adapter it was moved from.
        placeholder = std::move(viewing);
    }
    EXPECT_EQ(&placeholder.getDdsSample(), lent.get());
    placeholder.assignFromDds(D{});  // writes through every member pointer it took over
    EXPECT_EQ(*lent, D{});
}

// The sample changes hands by pointer, so a ends up at the very address b had. The sample a owned
// before has to be freed by the assignment, and b must give up its claim, since b is destroyed
// first at the end of the test and a still uses the sample.
TYPED_TEST(EveryAdapter, MoveFreesTheFormerOwnedSampleAndTakesTheOther)
{
    using ST = TypeParam;
    ST a;
    ST b;
    // Taken before the move, because b no longer holds the sample afterwards.
    const auto* bSample = &b.getDdsSample();
    a = std::move(b);
    EXPECT_EQ(&a.getDdsSample(), bSample);
    const auto clone = a.clone();
    EXPECT_EQ(dynamic_cast<const ST&>(*clone).getDdsSample(), a.getDdsSample());
}

// A move that released the target's sample before taking the source's would destroy the only one
// here.
TYPED_TEST(EveryAdapter, SelfMoveLeavesTheAdapterIntact)
{
    using ST = TypeParam;
    ST a;
    const auto* sample = &a.getDdsSample();
    // The reference keeps compilers from warning about a plain self-move.
    ST& alias = a;
    a = std::move(alias);
    EXPECT_EQ(&a.getDdsSample(), sample);
    a.assignFromDds(typename ST::DdsType{});  // every member pointer still set
    EXPECT_EQ(a.getDdsSample(), typename ST::DdsType{});
}

// There are no key members to carry over, so the key clone equals a default sample. The reference
// cast throws if the clone is of another type.
TYPED_TEST(EveryAdapter, CloneKeyHasDefaultValues)
{
    using ST = TypeParam;
    ST a;
    auto copy = a.clone();
    const auto key = a.cloneKey();
    EXPECT_EQ(dynamic_cast<const ST&>(*key).getDdsSample(), typename ST::DdsType{});
}

// ---------------------------------------------------------------- array members of every kind

// One array member of one adapter type; the checks are written once over the
// element type and run for every kind in the table below.
class ArrayMember {
public:
    virtual ~ArrayMember() = default;
    virtual std::string name() const = 0;
    virtual void getterViewsTheSample() const = 0;
    virtual void setCopiesIntoTheSampleAndKeepsTheArgument() const = 0;
    virtual void setOfAWindowTakesExactlyItsElements() const = 0;
    virtual void swapHandsTheArgumentOver() const = 0;
    virtual void assignFromDdsAcrossLengths() const = 0;
    virtual void earlierHandleSeesASetOfTheSameLength() const = 0;
    virtual void viewNeverOutlivesForeignStorage() const = 0;
    virtual void setAndSwapFromOwnStorage() const = 0;
    virtual void cloneOutlivesTheOriginal() const = 0;
};

// Binds the checks to one member through four member pointers: its getter, its setter, its swap
// and the vector in the sample behind them. T is the model's type, read off what clone returns,
// and D is the DDS sample type. The checks call through these pointers only, so one body serves
// every element type, with bool set apart by bits.
template <class ST, class E>
class ArrayOf : public ArrayMember {
public:
    using T = typename std::remove_reference<decltype(std::declval<ST&>().clone())>::type::element_type;
    using D = typename ST::DdsType;
    using Value = shared_vector<const E>;
    using Get = Value (ST::*)() const;
    using Set = void (ST::*)(const Value&);
    using Swap = void (ST::*)(Value&);
    using Sequence = std::vector<E> D::*;

    ArrayOf(std::string name, Get get, Set set, Swap swap, Sequence sequence)
        : name_(std::move(name)), get_(get), set_(set), swap_(swap), sequence_(sequence)
    {
    }

    // std::vector<bool> packs its elements and has no data() to view, so bool members hand out
    // copies. Checks on addresses sit under if constexpr, because in a plain if they would not
    // compile for bool.
    static constexpr bool bits = std::is_same<E, bool>::value;

    std::string name() const override { return name_; }

    void getterViewsTheSample() const override
    {
        const auto owner = filled(6, 1);
        const ST& a = *owner;
        const Value v = (a.*get_)();
        // A second call must give the same storage, not a new buffer per call.
        const Value w = (a.*get_)();
        EXPECT_EQ(contents(v), valuesOf<E>(6, 1));
        if constexpr (!bits) {
            EXPECT_EQ(v.data(), seq(a).data()) << "the getter must not copy";
            EXPECT_EQ(v.dataPtr(), w.dataPtr());
            EXPECT_FALSE(v.owns_storage());
        } else {
            EXPECT_TRUE(v.owns_storage()) << "packed bits are copied";
            EXPECT_EQ(v.capacity(), 8u);
        }
        // A default entity hands out an empty array; for bits without storage.
        const ST fresh;
        EXPECT_EQ((fresh.*get_)().size(), 0u);
        if constexpr (bits) {
            EXPECT_EQ((fresh.*get_)().dataPtr().get(), nullptr);
        }
    }

    void setCopiesIntoTheSampleAndKeepsTheArgument() const override
    {
        // Starting from six elements, 7 grows the member, 0 empties it and 3 shrinks it.
        for (std::size_t n : {std::size_t{7}, std::size_t{0}, std::size_t{3}}) {
            const auto owner = filled(6, 1);
            ST& a = *owner;
            const Value src = owned(valuesOf<E>(n, 2));
            // Remembered to show that set leaves the caller's handle on its own buffer.
            const auto* data = src.data();
            (a.*set_)(src);
            EXPECT_EQ(src.size(), n);
            EXPECT_EQ(src.data(), data);
            EXPECT_EQ(contents(src), valuesOf<E>(n, 2));
            EXPECT_EQ(seq(a), valuesOf<E>(n, 2)) << "n=" << n;
            EXPECT_EQ(contents((a.*get_)()), valuesOf<E>(n, 2));
            if constexpr (!bits) {
                // The sample holds a copy in its own vector, never the caller's storage.
                EXPECT_NE(seq(a).data(), data);
            }
        }
    }

    void setOfAWindowTakesExactlyItsElements() const override
    {
        const auto all = valuesOf<E>(8, 3);
        const Value buffer = owned(all);
        // The arguments are storage, offset, length and the capacity left from the offset on. This
        // window covers elements 2, 3 and 4 of eight, which for an integer member are 302, 303 and
        // 304.
        const Value window(buffer.dataPtr(), 2, 3, buffer.capacity() - 2);
        ST a;
        (a.*set_)(window);
        EXPECT_EQ(seq(a), std::vector<E>(all.begin() + 2, all.begin() + 5));
        const Value got = (a.*get_)();
        EXPECT_EQ(contents(got), std::vector<E>(all.begin() + 2, all.begin() + 5));
        // After a set from owned storage the member exists twice: copied into the sample, and as a
        // handle that shares the caller's buffer, which is what the getter returns. The offset of
        // 2 stays in that handle, while the sample's vector starts at 302.
        EXPECT_EQ(got.dataPtr(), buffer.dataPtr()) << "owned storage is shared, not copied";
        EXPECT_EQ(got.dataOffset(), 2u);
    }

    // Swap does not hand the old elements back. A numeric argument comes back empty, its buffer
    // becomes what the getter returns and the sample gets a copy; a bool argument keeps its
    // contents.
    void swapHandsTheArgumentOver() const override
    {
        const auto owner = filled(6, 1);
        ST& a = *owner;
        Value src = owned(valuesOf<E>(6, 4));
        // Taken before the swap, which empties src for numeric types.
        const auto* data = src.data();
        (a.*swap_)(src);
        EXPECT_EQ(seq(a), valuesOf<E>(6, 4));
        EXPECT_EQ(contents((a.*get_)()), valuesOf<E>(6, 4));
        if constexpr (bits) {
            EXPECT_EQ(contents(src), valuesOf<E>(6, 4)) << "a bool swap leaves its argument";
        } else {
            EXPECT_EQ(src.size(), 0u);
            EXPECT_EQ(src.dataPtr(), nullptr);
            EXPECT_EQ((a.*get_)().data(), data);
        }
        // A handle that never had storage is a valid argument and clears the member.
        Value empty;
        (a.*swap_)(empty);
        EXPECT_TRUE(seq(a).empty());
        EXPECT_EQ((a.*get_)().size(), 0u);
    }

    // One adapter is reused for all lengths, so its view has to follow the sample's vector both
    // when a longer input makes it reallocate and when a shorter one leaves the buffer where it
    // is.
    void assignFromDdsAcrossLengths() const override
    {
        ST a;
        int seed = 5;
        for (std::size_t n : {6, 15, 3, 70, 0, 1000, 6}) {
            // source ends with each round, so the view must lead to the adapter's own sample. The
            // new seed per round keeps leftovers of the round before from passing as the result.
            D source;
            source.*sequence_ = valuesOf<E>(n, ++seed);
            a.assignFromDds(source);
            EXPECT_EQ(seq(a), source.*sequence_) << "n=" << n;
            const Value v = (a.*get_)();
            EXPECT_EQ(contents(v), source.*sequence_) << "n=" << n;
            if constexpr (!bits) {
                EXPECT_EQ(v.data(), seq(a).data());
            }
        }
    }

    // A handle from a filled adapter is a live view and not a snapshot: a set of equal length
    // writes into the buffer it points at. The equal length matters, since another one may move
    // the buffer. Bool handles are copies, so nothing is checked for them.
    void earlierHandleSeesASetOfTheSameLength() const override
    {
        if constexpr (!bits) {
            const auto owner = filled(6, 1);
            ST& a = *owner;
            const Value earlier = (a.*get_)();
            (a.*set_)(owned(valuesOf<E>(6, 9)));
            EXPECT_EQ(contents(earlier), valuesOf<E>(6, 9));
        }
    }

    // The view must not keep pointing into storage that belongs to someone
    // else: another adapter's sample, a loan, a message field.
    void viewNeverOutlivesForeignStorage() const override
    {
        {  // another adapter's sample, reached through the model's assignment
            ST a;
            {
                // The cast picks the model's assignment, which knows nothing of samples. The
                // handles it passes on point into b's sample, and b is destroyed before the check.
                const auto b = filled(15, 6);
                static_cast<T&>(a) = *b;
            }
            expectOwnView(a, valuesOf<E>(15, 6));
        }
        {  // a loan that ends
            ST a;
            auto lent = std::make_unique<D>();
            (*lent).*sequence_ = valuesOf<E>(6, 7);
            {
                // The getter of an adapter over a lent sample gives a handle that does not keep
                // the sample alive, so set must copy what it sees.
                const ST viewing(lent.get());
                (a.*set_)((viewing.*get_)());
            }
            lent.reset();
            expectOwnView(a, valuesOf<E>(6, 7));
        }
        {  // storage kept alive by someone else, viewed without ownership
            ST a;
            auto field = std::make_unique<E[]>(6);
            const auto expected = valuesOf<E>(6, 8);
            std::copy(expected.begin(), expected.end(), field.get());
            // The deleter does nothing, so holding this handle does not keep field alive. Swap may
            // not simply adopt the pointer as it does with owned storage.
            Value view(
                field.get(), [](E*) {}, 0, 6, 6);
            (a.*swap_)(view);
            field.reset();
            expectOwnView(a, expected);
        }
    }

    // Set and swap from views of the adapter's own storage copy a range onto
    // itself (or part of it).
    void setAndSwapFromOwnStorage() const override
    {
        const auto all = valuesOf<E>(6, 2);
        {
            const auto owner = filled(6, 2);
            ST& a = *owner;
            // own points at the very memory that swap writes to.
            Value own = (a.*get_)();
            (a.*swap_)(own);
            expectOwnView(a, all);
        }
        {
            const auto owner = filled(6, 2);
            ST& a = *owner;
            (a.*set_)((a.*get_)());
            expectOwnView(a, all);
        }
        if constexpr (!bits) {
            const auto owner = filled(6, 2);
            ST& a = *owner;
            const Value own = (a.*get_)();
            // Elements 2 to 4 of the sample's own buffer become its elements 0 to 2, so they must
            // be read before the vector is cut to three. An integer member goes from 200 to 205
            // down to 202, 203, 204.
            const Value window(own.dataPtr(), 2, 3, own.capacity() - 2);
            (a.*set_)(window);
            expectOwnView(a, std::vector<E>(all.begin() + 2, all.begin() + 5));
        }
    }

    void cloneOutlivesTheOriginal() const override
    {
        std::unique_ptr<T> clone;
        {
            ST a;
            (a.*set_)(owned(valuesOf<E>(6, 3)));
            // Kept as the model's type, hence the cast back to ST before the getter can be called
            // on it.
            clone = a.clone();
        }
        EXPECT_EQ(contents(((dynamic_cast<ST&>(*clone)).*get_)()), valuesOf<E>(6, 3));
    }

private:
    // An adapter whose view of the member is built over its own sample.
    std::unique_ptr<ST> filled(std::size_t n, int seed) const
    {
        // Goes through assignFromDds and not the setter, because a set from owned storage would
        // leave the getter on the caller's buffer instead of the sample.
        auto a = std::make_unique<ST>();
        D source;
        source.*sequence_ = valuesOf<E>(n, seed);
        a->assignFromDds(source);
        return a;
    }

    // Returns a reference, so that data() gives the address inside the adapter and not that of a
    // copy.
    const std::vector<E>& seq(const ST& a) const { return a.getDdsSample().*sequence_; }

    // Compares the sample and the view separately, since they may use different buffers. A numeric
    // view passes if it owns its storage or points at the sample's vector; a bool handle has to
    // own its storage.
    void expectOwnView(const ST& a, const std::vector<E>& expected) const
    {
        EXPECT_EQ(seq(a), expected);
        const Value v = (a.*get_)();
        EXPECT_EQ(contents(v), expected);
        if constexpr (!bits) {
            EXPECT_TRUE(v.owns_storage() || v.data() == seq(a).data()) << "the view points into foreign storage";
        } else {
            EXPECT_TRUE(v.owns_storage());
        }
    }

    std::string name_;
    Get get_;
    Set set_;
    Swap swap_;
    Sequence sequence_;
};

// The caller names ST, and E is deduced from the member pointers, so a getter and a sample vector
// of different element types do not compile together.
template <class ST, class E>
std::shared_ptr<ArrayMember> arrayCase(std::string name, shared_vector<const E> (ST::*get)() const,
                                       void (ST::*set)(const shared_vector<const E>&),
                                       void (ST::*swap)(shared_vector<const E>&), std::vector<E> ST::DdsType::*sequence)
{
    return std::make_shared<ArrayOf<ST, E>>(std::move(name), get, set, swap, sequence);
}

// The member is passed in two spellings because the preprocessor cannot change case.
// ARRAY_CASE(PsStatusSv, pact_length, Pact_length) yields the name PsStatusSv_pact_length, the
// accessors getPact_length, setPact_length and swapPact_length, and the sample field pact_length.
#define ARRAY_CASE(Type, member, Accessor) \
    arrayCase<impl::Type>(#Type "_" #member, &impl::Type::get##Accessor, &impl::Type::set##Accessor, \
                          &impl::Type::swap##Accessor, &impl::Type::DdsType::member)

// Each row runs through all nine checks, so seven rows make 63 tests.
const std::vector<std::shared_ptr<ArrayMember>> arrayMembers = {
    ARRAY_CASE(PsStatusSv, pact_length, Pact_length),                  // double
    ARRAY_CASE(PsStatusSv, pact_status, Pact_status),                  // int32
    ARRAY_CASE(PsStatusSv, pact_health, Pact_health),                  // uint32
    ARRAY_CASE(SaHealthSv, field_device_health, Field_device_health),  // uint16
    ARRAY_CASE(PsHealthSv, temperature_hexapod, Temperature_hexapod),  // float
    ARRAY_CASE(PsHealthSv, encoder_fail, Encoder_fail),                // bool
    ARRAY_CASE(MirrorShapeSetPoints, modal_basis, Modal_basis),        // double, no common
};

class ArrayMembers : public ::testing::TestWithParam<std::shared_ptr<ArrayMember>> {};

INSTANTIATE_TEST_SUITE_P(Kinds, ArrayMembers, ::testing::ValuesIn(arrayMembers),
                         [](const ::testing::TestParamInfo<std::shared_ptr<ArrayMember>>& info) {
                             // gtest wants unique names of letters, digits and underscores, which
                             // type and member joined by an underscore provide.
                             return info.param->name();
                         });

// A forward per check makes each pair of check and member a test of its own, so one failure does
// not hide the others. A new check needs a declaration in ArrayMember, a body in ArrayOf and a
// forward here; without the forward it compiles but does not run.
TEST_P(ArrayMembers, GetterViewsTheSample)
{
    GetParam()->getterViewsTheSample();
}
TEST_P(ArrayMembers, SetCopiesIntoTheSampleAndKeepsTheArgument)
{
    GetParam()->setCopiesIntoTheSampleAndKeepsTheArgument();
}
TEST_P(ArrayMembers, SetOfAWindowTakesExactlyItsElements)
{
    GetParam()->setOfAWindowTakesExactlyItsElements();
}
TEST_P(ArrayMembers, SwapHandsTheArgumentOver)
{
    GetParam()->swapHandsTheArgumentOver();
}
TEST_P(ArrayMembers, AssignFromDdsAcrossLengths)
{
    GetParam()->assignFromDdsAcrossLengths();
}
TEST_P(ArrayMembers, EarlierHandleSeesASetOfTheSameLength)
{
    GetParam()->earlierHandleSeesASetOfTheSameLength();
}
TEST_P(ArrayMembers, ViewNeverOutlivesForeignStorage)
{
    GetParam()->viewNeverOutlivesForeignStorage();
}
TEST_P(ArrayMembers, SetAndSwapFromOwnStorage)
{
    GetParam()->setAndSwapFromOwnStorage();
}
TEST_P(ArrayMembers, CloneOutlivesTheOriginal)
{
    GetParam()->cloneOutlivesTheOriginal();
}

// ---------------------------------------------------------------- enumeration arrays

TEST(EnumerationArray, ValuesPassUnchangedAndTheSampleFollows)
{
    impl::SaMovementStatesSv a;
    // The raw 7 has to reach the sample as 7, so the conversion must keep the number and not map
    // it by enumerator.
    const std::vector<vantif::MovementState> three = {vantif::moving, static_cast<vantif::MovementState>(7),
                                                      vantif::in_position};
    a.setActuators_movement_states(three);
    EXPECT_EQ(a.getActuators_movement_states(), three);
    EXPECT_EQ(a.getDdsSample().actuators_movement_states,
              (std::vector<generated::dds_::vantif::MovementState>{
                  generated::dds_::vantif::moving, static_cast<generated::dds_::vantif::MovementState>(7),
                  generated::dds_::vantif::in_position}));

    // The same adapter is reused, so elements of a longer earlier input must not remain after a
    // shorter one.
    for (std::size_t n : {15, 2, 0, 6}) {
        impl::SaMovementStatesSv::DdsType source;
        for (std::size_t i = 0; i < n; ++i)
            source.actuators_movement_states.push_back(static_cast<generated::dds_::vantif::MovementState>(i % 5));
        a.assignFromDds(source);
        const auto got = a.getActuators_movement_states();
        // Fatal on purpose: the loop below indexes got up to n.
        ASSERT_EQ(got.size(), n);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(static_cast<unsigned>(got[i]), i % 5);
        EXPECT_EQ(a.getDdsSample().actuators_movement_states, source.actuators_movement_states);
    }
}

// ---------------------------------------------------------------- single values

struct ScalarCase {
    const char* name;
    std::function<void()> check;
};

// V is the model's type and S the sample's; for enumerations they differ, hence the cast to S. V
// is deduced from the getter, the setter and the value alike, which is why the table casts 65535
// to unsigned short: a plain int would make the deduction conflict.
template <class ST, class V, class S>
ScalarCase scalarCase(const char* name, V (ST::*get)() const, void (ST::*set)(V), S ST::DdsType::*field, V value)
{
    // Captures by copy, as the closure runs after this function has returned.
    return {name, [=] {
                ST a;
                EXPECT_EQ((a.*get)(), V{});
                (a.*set)(value);
                EXPECT_EQ((a.*get)(), value);
                EXPECT_EQ(a.getDdsSample().*field, static_cast<S>(value));
                // Assigning a default sample must bring the getter back to V{}, which shows that
                // no earlier value is kept outside the sample.
                typename ST::DdsType source;
                a.assignFromDds(source);
                EXPECT_EQ((a.*get)(), V{});
            }};
}

template <class ST>
ScalarCase stringCase(const char* name, std::string (ST::*get)() const, void (ST::*set)(const std::string&),
                      std::string ST::DdsType::*field)
{
    return {name, [=] {
                ST a;
                EXPECT_EQ((a.*get)(), "");
                const std::string text(300, 'x');
                (a.*set)(text);
                EXPECT_EQ((a.*get)(), text);
                EXPECT_EQ(a.getDdsSample().*field, text);
            }};
}

TEST(SingleValues, ReadAndWrittenInTheSample)
{
    const std::vector<ScalarCase> cases = {
        scalarCase("bool", &impl::PsStatusSv::getLinear_encoders_initialized,
                   &impl::PsStatusSv::setLinear_encoders_initialized,
                   &impl::PsStatusSv::DdsType::linear_encoders_initialized, true),
        scalarCase("uint16", &impl::PsStatusSv::getPact_safety_health, &impl::PsStatusSv::setPact_safety_health,
                   &impl::PsStatusSv::DdsType::pact_safety_health, static_cast<unsigned short>(65535)),
        scalarCase("int32", &impl::PsModeSv::getMode, &impl::PsModeSv::setMode, &impl::PsModeSv::DdsType::mode, -42),
        scalarCase("double", &impl::PsKinematicsSv::getApplied_setpoint_timestamp,
                   &impl::PsKinematicsSv::setApplied_setpoint_timestamp,
                   &impl::PsKinematicsSv::DdsType::applied_setpoint_timestamp, 1.5e9),
        scalarCase("enum", &impl::PsMovementStatesSv::getPact_movement_state,
                   &impl::PsMovementStatesSv::setPact_movement_state,
                   &impl::PsMovementStatesSv::DdsType::pact_movement_state, vantif::in_position),
        scalarCase("enum_outside", &impl::PsMovementStatesSv::getPact_movement_state,
                   &impl::PsMovementStatesSv::setPact_movement_state,
                   &impl::PsMovementStatesSv::DdsType::pact_movement_state, static_cast<vantif::MovementState>(7)),
        stringCase("string", &impl::PsFunctionOperationalStateSv::getState,
                   &impl::PsFunctionOperationalStateSv::setState, &impl::PsFunctionOperationalStateSv::DdsType::state),
    };
    for (const auto& c : cases) {
        // The same assertions run for all cases of a kind, so only this name tells which one
        // failed.
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// ---------------------------------------------------------------- common

using kivif::testing::PlainCommon;

// getCommon returns the same object on each call, and that object is a window on the sample's
// header: 12.5 set through it shows up in the sample at once.
TEST(Common, OneObjectThatWritesTheSample)
{
    impl::PsStatusSv a;
    const auto c = a.getCommon();
    EXPECT_EQ(c, a.getCommon());
    EXPECT_EQ(c->getTimestamp(), 0.0);
    EXPECT_FALSE(c->getQuality());
    EXPECT_EQ(c->getDisplay_value(), "");
    c->setTimestamp(12.5);
    EXPECT_EQ(a.getDdsSample().common.timestamp, 12.5);
}

// PlainCommon stands for an implementation without a DDS sample. setCommon reads it through the
// interface and copies the values, so the object handed out earlier stays in place and a later
// change to x has no effect.
TEST(Common, SetCopiesFromAnyImplementationAndKeepsNothing)
{
    impl::PsStatusSv a;
    const auto mine = a.getCommon();
    auto x = std::make_shared<PlainCommon>();
    x->timestamp = 3.25;
    x->quality = true;
    x->display_value = "ok";
    a.setCommon(x);
    EXPECT_EQ(a.getCommon(), mine);
    EXPECT_EQ(a.getDdsSample().common.timestamp, 3.25);
    EXPECT_TRUE(a.getDdsSample().common.quality);
    EXPECT_EQ(mine->getDisplay_value(), "ok");
    x->quality = false;
    EXPECT_TRUE(a.getCommon()->getQuality());

    // Source and target are the same header here, so the copy must not clear the string before
    // reading it.
    a.setCommon(a.getCommon());
    EXPECT_EQ(a.getDdsSample().common.display_value, "ok");
}

// The null check has to come before any write, so that a refused call leaves the header as it was.
TEST(Common, SetFromNullThrowsAndKeepsTheValues)
{
    impl::PsHealthSv a;
    a.getCommon()->setDisplay_value("kept");
    EXPECT_THROW(a.setCommon(nullptr), tarn::mox::DataEntityNullException);
    EXPECT_EQ(a.getDdsSample().common.display_value, "kept");
}

// ---------------------------------------------------------------- whole entities

// The model's member-wise assignment from an adapter whose views point into its
// own sample: nothing of the source may be needed once it is gone.
TEST(WholeEntity, AssignedEntityOutlivesItsSource)
{
    impl::PsHealthSv a;
    {
        impl::PsHealthSv b;
        impl::PsHealthSv::DdsType source;
        source.common.display_value = "b";
        source.field_device_health = valuesOf<unsigned short>(12, 1);
        source.temperature_hexapod = valuesOf<float>(6, 2);
        source.encoder_fail = valuesOf<bool>(6, 1);
        source.global_status = 4;
        b.assignFromDds(source);
        // Through the model's type, so that the member-wise assignment runs and not the adapter's
        // own.
        static_cast<brelif::PsHealthSv&>(a) = b;
    }
    EXPECT_EQ(a.getCommon()->getDisplay_value(), "b");
    EXPECT_EQ(contents(a.getField_device_health()), valuesOf<unsigned short>(12, 1));
    EXPECT_EQ(contents(a.getTemperature_hexapod()), valuesOf<float>(6, 2));
    EXPECT_EQ(contents(a.getEncoder_fail()), valuesOf<bool>(6, 1));
    EXPECT_EQ(a.getGlobal_status(), 4);
    // The getters alone would not show it: the sample behind them has to take on the values as
    // well.
    EXPECT_EQ(a.getDdsSample().field_device_health, valuesOf<unsigned short>(12, 1));
}

// What a viewing adapter hands out as copies stays valid after the loan ends.
TEST(WholeEntity, CopiesFromAViewingAdapterOutliveTheLoan)
{
    auto lent = std::make_unique<impl::PsHealthSv::DdsType>();
    lent->encoder_fail = valuesOf<bool>(6, 2);
    lent->temperature_hexapod = valuesOf<float>(6, 3);
    // Declared outside the block, so that both results outlive the adapter and then the lent
    // sample.
    shared_vector<const bool> bitsHandle;
    std::unique_ptr<brelif::PsHealthSv> clone;
    {
        impl::PsHealthSv viewing(lent.get());
        // Confirms that the adapter really reads the loan in place; had it copied, the rest would
        // prove nothing.
        EXPECT_EQ(viewing.getTemperature_hexapod().data(), lent->temperature_hexapod.data());
        bitsHandle = viewing.getEncoder_fail();
        clone = viewing.clone();
    }
    lent.reset();
    EXPECT_EQ(contents(bitsHandle), valuesOf<bool>(6, 2));
    EXPECT_EQ(contents(clone->getTemperature_hexapod()), valuesOf<float>(6, 3));

    auto movementsLent = std::make_unique<impl::PsMovementStatesSv::DdsType>();
    movementsLent->actuators_movement_states.assign(6, generated::dds_::vantif::moving);
    std::vector<vantif::MovementState> movements;
    {
        // The adapter is a temporary that ends with this statement, so the vector it returns must
        // hold its own elements.
        movements = impl::PsMovementStatesSv(movementsLent.get()).getActuators_movement_states();
    }
    movementsLent.reset();
    EXPECT_EQ(movements, std::vector<vantif::MovementState>(6, vantif::moving));
}

// Here ownership itself passes to the placeholder, whereas the typed test above moves a mere view
// onto one. b is destroyed before a, so it must no longer free the sample that a now holds.
TEST(WholeEntity, PlaceholderTakesOverAnOwningAdapter)
{
    impl::PsStatusSv a(static_cast<impl::PsStatusSv::DdsType*>(nullptr));
    impl::PsStatusSv b;
    b.setPact_length(owned(valuesOf<double>(6, 1)));
    a = std::move(b);
    EXPECT_EQ(a.getDdsSample().pact_length, valuesOf<double>(6, 1));
}

}  // namespace
