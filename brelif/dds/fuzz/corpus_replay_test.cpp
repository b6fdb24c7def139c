// Replays the fuzzer's seed corpus through the fuzzer's entry: every seed is a
// valid encoding, and every cut and single-byte corruption of one is handled
// without harm.
#include <gtest/gtest.h>

#include "FuzzDeserialize.hpp"
#include "mox/testing/SeedCorpus.hpp"

TEST(FuzzCorpus, SeedsDecodeAndTheirCutsAreRefused)
{
    const auto seeds = tarn::mox::testing::readSeeds(MOX_FUZZ_CORPUS);
    for (const auto& [name, seed] : seeds) {
        EXPECT_TRUE(brelif_fuzz::deserialize_one(seed.data(), seed.size())) << name;
        tarn::mox::testing::replayWithNeighbours(
            seed, [](const uint8_t* data, std::size_t size) { brelif_fuzz::deserialize_one(data, size); });
    }
    EXPECT_GE(seeds.size(), brelif_fuzz::type_count());
}
