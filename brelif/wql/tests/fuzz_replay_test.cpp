// Replays the committed seed corpus of the adapter fuzz target, and every
// truncation and single-byte corruption of each seed.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::vector<std::uint8_t>> seeds()
{
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& entry : std::filesystem::directory_iterator(BRELIF_WQL_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

TEST(AdapterFuzzReplay, SeedsAndTheirNeighbours)
{
    const auto corpus = seeds();
    ASSERT_GE(corpus.size(), 21u) << BRELIF_WQL_CORPUS;
    for (auto seed : corpus) {
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
        for (std::size_t n = 0; n < seed.size(); ++n)
            LLVMFuzzerTestOneInput(seed.data(), n);
        for (std::size_t i = 1; i < seed.size(); ++i) {
            const std::uint8_t keep = seed[i];
            for (std::uint8_t flip : {0x01, 0x80, 0xff}) {
                seed[i] = static_cast<std::uint8_t>(keep ^ flip);
                LLVMFuzzerTestOneInput(seed.data(), seed.size());
            }
            seed[i] = keep;
        }
    }
}

}  // namespace
