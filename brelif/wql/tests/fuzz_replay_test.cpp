// Replays the committed seed corpus of the adapter fuzz target, and every
// truncation and single-byte corruption of each seed.

#include <cstdint>

#include <gtest/gtest.h>

#include "mox/testing/SeedCorpus.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(AdapterFuzzReplay, SeedsAndTheirNeighbours)
{
    const auto corpus = tarn::mox::testing::readSeeds(BRELIF_WQL_CORPUS);
    ASSERT_GE(corpus.size(), 21u) << BRELIF_WQL_CORPUS;
    for (const auto& [name, seed] : corpus) tarn::mox::testing::replayWithNeighbours(seed, LLVMFuzzerTestOneInput);
}

}  // namespace
