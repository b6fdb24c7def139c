#pragma once
// The DDS domain of a test process.
//
// Tests stay off domain 0, the default of every DDS application on the host,
// and off the low ids that applications usually pick. The id comes from the
// process id, so that test processes running at the same time, of this run of
// the suite or of another one, are on different domains as a rule. Each
// domain of the range still has ports for the most participants a domain can
// have. The Python tests (python/tests/conftest.py) take theirs the same way.

#include <unistd.h>

namespace tarn {
namespace mox {
namespace testing {

constexpr int FIRST_TEST_DOMAIN = 102;
constexpr int TEST_DOMAINS = 128;

inline int testDomain()
{
    return FIRST_TEST_DOMAIN + int(::getpid() % TEST_DOMAINS);
}

}  // namespace testing
}  // namespace mox
}  // namespace tarn
