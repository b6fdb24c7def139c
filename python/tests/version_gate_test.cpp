/*
 * Checks, case by case, which running interpreter version strings a gate compiled for Python 3.11
 * lets load.
 */
#include <gtest/gtest.h>

#include "mox/python/VersionGate.hpp"

namespace {

using tarn::mox::python::interpreterMatches;

TEST(VersionGateTest, OnlyTheCompiledMinorVersionLoads)
{
    struct Case {
        const char* running;
        bool loads;
    };
    // "3.110.0" starts with the text "3.11" yet must be refused, so a plain prefix comparison
    // fails here.
    const Case cases[] = {
        {"3.11.2 (main, Mar 13 2023, 12:18:29) [GCC 12.2.0]", true},
        {"3.11", true},
        {"3.11+", true},
        {"3.110.0", false},
        {"3.12.0", false},
        {"3.1", false},
        {"2.11.0", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(interpreterMatches("3.11", c.running), c.loads) << c.running;
}

}  // namespace
