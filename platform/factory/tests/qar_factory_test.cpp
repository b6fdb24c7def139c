/*
 * Checks how properties are merged, how instances are shared per flavour and which requests are
 * refused. The instance map is process-wide, so the sharing test empties it with closeAll before
 * it ends.
 */
#include <gtest/gtest.h>

#include "mox/MoxException.hpp"
#include "tarn/mox/QarFactory.hpp"

namespace {

using tarn::mox::Mox;
using tarn::mox::QarFactory;
using tarn::mox::Uri;

TEST(QarFactoryTest, CallerPropertiesWinAndDefaultsStay)
{
    struct Case {
        Mox::Properties defaults, caller, merged;
    };
    const Case cases[] = {
        {{{"a", "1"}, {"b", "2"}}, {{"b", "3"}, {"c", "4"}}, {{"a", "1"}, {"b", "3"}, {"c", "4"}}},
        {{{"a", "1"}, {"b", "2"}}, {}, {{"a", "1"}, {"b", "2"}}},
        {{}, {{"c", "4"}}, {{"c", "4"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(QarFactory::mergeProperties(c.defaults, c.caller), c.merged);
}

TEST(QarFactoryTest, OneSharedInstancePerFlavour)
{
    QarFactory a, b;
    auto dds = a.getMox(Uri("dds.ps://0/A"));
    // Different domain and path, but both URIs have the flavour "dds", so even a second factory
    // object returns the same pointer.
    EXPECT_EQ(dds, b.getMox(Uri("dds.ps://3/B")));
    auto wql = a.getMox(Uri("wql://127.0.0.1:5000/A"));
    EXPECT_EQ(wql, b.getMox(Uri("wql://127.0.0.1:5001/B")));
    EXPECT_NE(dds, wql);
    QarFactory::closeAll();
    // The local dds still holds the old instance, so the new one cannot reuse its address and the
    // comparison is reliable.
    EXPECT_NE(dds, a.getMox(Uri("dds.ps://0/A")));
    QarFactory::closeAll();
}

TEST(QarFactoryTest, UnknownSchemeIsRefused)
{
    EXPECT_THROW(QarFactory().getMox(Uri("http://x/y")), tarn::mox::MoxException);
}

TEST(QarFactoryTest, CreationByNameNeedsAFlavour)
{
    auto plain = std::make_shared<Mox>();
    EXPECT_THROW(plain->createDataEntity("brelif", "brelif_PsStatusSv"), tarn::mox::MoxException);
}

}  // namespace
