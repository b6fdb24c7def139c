// What every wql adapter does alike: clone, copy, both encoders and both
// decoders, key operations and the refusal of incomplete or malformed data.

#include <climits>
#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <zmq.hpp>

#include "brelif/wql/BrelifWqlImpl.hpp"
#include "brelif_samples.hpp"

namespace {

template <class>
struct ToTypes;
template <class... Ts>
struct ToTypes<std::tuple<void, Ts...>> {
    using type = ::testing::Types<Ts...>;
};
#define AS_ADAPTER(T) , brelif::wql::T##Impl
using Adapters = ToTypes<std::tuple<void BRELIF_FOR_EACH_TYPE(AS_ADAPTER)>>::type;
#undef AS_ADAPTER

// MirrorShapeSetPoints is the one type without a required field.
template <class A>
constexpr bool alwaysComplete = std::is_same_v<A, brelif::wql::MirrorShapeSetPointsImpl>;

template <class A>
bool sameMessage(const A& a, const A& b)
{
    return google::protobuf::util::MessageDifferencer::Equals(*a.getWqlMessage(), *b.getWqlMessage());
}

template <class A>
class AdapterFamily : public ::testing::Test {
};
TYPED_TEST_SUITE(AdapterFamily, Adapters);

TYPED_TEST(AdapterFamily, CloneCopyAndBothEncodingsCarryEveryMember)
{
    using A = TypeParam;
    A a;
    samples::fill(a);

    auto cloned = a.clone();
    samples::expectSame(a, *cloned);
    auto& clone = dynamic_cast<A&>(*cloned);
    EXPECT_TRUE(sameMessage(a, clone));
    EXPECT_NE(clone.getWqlMessage().get(), a.getWqlMessage().get());

    A copied;
    copied.copy(a);
    EXPECT_TRUE(sameMessage(a, copied));

    a.copy(a);
    EXPECT_TRUE(sameMessage(a, clone)) << "copy into itself changed the entity";

    std::string text;
    zmq::message_t frame;
    ASSERT_TRUE(a.toByteArray(text));
    ASSERT_TRUE(a.toByteArray(frame));
    EXPECT_EQ(text, frame.to_string());

    A fromText, fromFrame;
    ASSERT_TRUE(fromText.fromByteArray(text));
    ASSERT_TRUE(fromFrame.fromByteArray(frame.data(), frame.size()));
    samples::expectSame(a, fromText);
    samples::expectSame(a, fromFrame);
}

TYPED_TEST(AdapterFamily, NewAdapterEncodesOnlyWhenComplete)
{
    using A = TypeParam;
    A fresh;
    std::string text = "stale";
    zmq::message_t frame(std::string("stale"));
    if constexpr (alwaysComplete<A>) {
        EXPECT_TRUE(fresh.toByteArray(frame));
        EXPECT_EQ(frame.size(), 0u);
        EXPECT_TRUE(fresh.toByteArray(text));
        EXPECT_TRUE(text.empty());
    } else {
        // An incomplete sample is refused, never sent for every receiver to drop.
        EXPECT_FALSE(fresh.toByteArray(frame));
        EXPECT_FALSE(fresh.toByteArray(text));
        EXPECT_TRUE(text.empty());
    }

    // Copy and clone make every scalar present, with default values.
    A copied;
    copied.copy(fresh);
    EXPECT_TRUE(copied.toByteArray(frame));
    A decoded;
    EXPECT_TRUE(decoded.fromByteArray(frame.data(), frame.size()));
    samples::expectSame(fresh, decoded);
    std::string cloneText;
    EXPECT_TRUE(dynamic_cast<A&>(*fresh.clone()).toByteArray(cloneText));
    EXPECT_EQ(cloneText, frame.to_string());
}

TYPED_TEST(AdapterFamily, KeysAreNeverEqualAndCloneKeyIsDefault)
{
    using A = TypeParam;
    A a;
    samples::fill(a);
    EXPECT_FALSE(a.hasKey());
    EXPECT_FALSE(a.keyEquals(a));
    auto key = a.cloneKey();
    A fresh;
    EXPECT_TRUE(sameMessage(fresh, dynamic_cast<A&>(*key)));

    // The same answers through the engine's view of the adapter.
    using T = std::remove_reference_t<decltype(*a.clone())>;
    const tarn::mox::ps::WqlDataEntity<T>& engineView = a;
    EXPECT_FALSE(engineView.hasKey());
    EXPECT_FALSE(engineView.keyEquals(a));
    EXPECT_TRUE(sameMessage(fresh, dynamic_cast<A&>(*engineView.cloneKey())));
}

TYPED_TEST(AdapterFamily, MalformedInputFailsAndLeavesDefaults)
{
    using A = TypeParam;
    A a;
    samples::fill(a);

    EXPECT_EQ(a.fromByteArray(std::string()), alwaysComplete<A>);
    EXPECT_EQ(a.fromByteArray(nullptr, 0), alwaysComplete<A>);

    samples::fill(a);
    const char badKey[] = {0x00, 0x01, 0x02};  // field number 0 exists in no schema
    EXPECT_FALSE(a.fromByteArray(badKey, sizeof badKey));
    samples::expectSame(A(), a);

    // Sizes the parser cannot count and a missing buffer are refused, not read.
    EXPECT_FALSE(a.fromByteArray(badKey, static_cast<std::size_t>(INT_MAX) + 1));
    EXPECT_FALSE(a.fromByteArray(static_cast<const void*>(nullptr), 8));

    // Truncated inside a field.
    samples::fill(a);
    std::string text;
    ASSERT_TRUE(a.toByteArray(text));
    if (!text.empty()) {
        EXPECT_FALSE(a.fromByteArray(text.data(), text.size() - 1));
    }

    // A size that an int would wrap to the length of a valid input: refused,
    // not decoded from the bytes that are there.
    A wrapped;
    EXPECT_FALSE(wrapped.fromByteArray(text.data(), (std::size_t{1} << 32) + text.size()));
    samples::expectSame(A(), wrapped);
}

}  // namespace
