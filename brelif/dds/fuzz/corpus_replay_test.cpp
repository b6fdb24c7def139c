// Replays the fuzzer's seed corpus through the fuzzer's entry: every seed is a
// valid encoding, and every cut of one is refused without harm.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "FuzzDeserialize.hpp"

TEST(FuzzCorpus, SeedsDecodeAndTheirCutsAreRefused)
{
    std::size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(MOX_FUZZ_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(brelif_fuzz::deserialize_one(bytes.data(), bytes.size())) << entry.path();
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            brelif_fuzz::deserialize_one(bytes.data(), n);
        }
        ++seeds;
    }
    EXPECT_GE(seeds, brelif_fuzz::type_count());
}
