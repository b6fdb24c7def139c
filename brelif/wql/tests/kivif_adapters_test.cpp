// The kivif stand-ins of the wql flavour: the common parameters standing alone,
// and the command failure as it travels in a reply.

#include <string>

#include <gtest/gtest.h>
#include <zmq.hpp>

#include "kivif/wql/CommonSvParametersImpl.hpp"
#include "kivif/wql/KivExceptionImpl.hpp"
#include "mox/MoxException.hpp"

namespace {

// Covers the adapter that owns its message. Setting nothing leaves the required values absent and
// encoding fails, while clone goes through the values and marks them present with their defaults.
TEST(CommonSvParametersImpl, StandsAloneEncodesAndClonesComplete)
{
    kivif::wql::CommonSvParametersImpl fresh;
    std::string text;
    EXPECT_FALSE(fresh.toByteArray(text)) << "nothing set yet";
    auto cloned = fresh.clone();
    ASSERT_TRUE(dynamic_cast<kivif::wql::CommonSvParametersImpl&>(*cloned).toByteArray(text))
        << "a clone has all three values present";

    kivif::wql::CommonSvParametersImpl c;
    c.setTimestamp(3.5);
    c.setQuality(true);
    c.setDisplay_value("ok");
    zmq::message_t frame;
    ASSERT_TRUE(c.toByteArray(frame));
    kivif::wql::CommonSvParametersImpl d;
    // A size that an int would wrap to the frame's length is refused.
    EXPECT_FALSE(d.fromByteArray(frame.data(), (std::size_t{1} << 32) + frame.size()));
    // The same object decodes after the refusal above, so a refused call must leave it usable.
    ASSERT_TRUE(d.fromByteArray(frame.data(), frame.size()));
    EXPECT_EQ(d.getTimestamp(), 3.5);
    EXPECT_TRUE(d.getQuality());
    EXPECT_EQ(d.getDisplay_value(), "ok");
    EXPECT_FALSE(d.hasKey());
    EXPECT_FALSE(d.keyEquals(d));
    // The key clone carries default values, so the text ok set above must not appear in it.
    EXPECT_EQ(d.cloneKey()->getDisplay_value(), "");
}

TEST(CommonSvParametersImpl, ViewWritesIntoTheGivenMessage)
{
    generated::wql::kivif::CommonSvParameters message;
    kivif::wql::CommonSvParametersImpl source;
    source.setTimestamp(1.0);
    source.setQuality(true);
    source.setDisplay_value("seen");
    std::string text;
    ASSERT_TRUE(source.toByteArray(text));
    {
        // The view borrows the local message: decoding writes into it, and the end of the block
        // must leave it intact for the check below.
        kivif::wql::CommonSvParametersImpl view(&message);
        ASSERT_TRUE(view.fromByteArray(text));
    }
    EXPECT_EQ(message.display_value(), "seen");
    EXPECT_THROW(kivif::wql::CommonSvParametersImpl(nullptr), tarn::mox::DataEntityNullException);
}

TEST(KivExceptionImpl, KeepsTheDescriptionInEveryForm)
{
    generated::wql::kivif::KivException wire;
    wire.set_desc("motor stalled");
    const kivif::wql::KivExceptionImpl fromWire(wire);
    EXPECT_EQ(fromWire.getDesc(), "motor stalled");
    // what() gives the type name, so handlers that need the text have to call getDesc().
    EXPECT_STREQ(fromWire.what(), "::kivif::KivException");
    EXPECT_EQ(fromWire.getWqlMessage().desc(), "motor stalled");

    const kivif::wql::KivExceptionImpl fromPlain(kivif::KivException("limit reached"));
    EXPECT_EQ(fromPlain.getDesc(), "limit reached");
    EXPECT_EQ(fromPlain.getWqlMessage().desc(), "limit reached");

    // A copy made as the plain exception keeps the description, whichever
    // form it was built from.
    const kivif::KivException sliced = fromWire;
    // Slicing keeps just the base part, so the constructor from the wire message has to store the
    // description there too, not in the message alone.
    EXPECT_EQ(sliced.getDesc(), "motor stalled");
    const kivif::KivException slicedPlain = fromPlain;
    EXPECT_EQ(slicedPlain.getDesc(), "limit reached");

    try {
        tarn::mox::throw_exception(fromWire);
    } catch (const kivif::wql::KivExceptionImpl& e) {
        // The handler names the derived type, so the throwing helper has to keep the type it is
        // given. A plain KivException would not match and would escape from the test.
        EXPECT_EQ(e.getDesc(), "motor stalled");
    }

    EXPECT_EQ(kivif::wql::KivExceptionImpl().getDesc(), "");
}

}  // namespace
