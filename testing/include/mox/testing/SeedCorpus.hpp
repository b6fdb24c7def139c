#pragma once
// A fuzz target's committed seed corpus, replayed by the normal suite through
// the target's entry: each seed by its file name, and each seed with its
// neighbours (every cut and every single-byte corruption of it).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace tarn {
namespace mox {
namespace testing {

using Seed = std::vector<std::uint8_t>;

// The seeds of `directory`, by file name.
inline std::map<std::string, Seed> readSeeds(const std::string& directory)
{
    std::map<std::string, Seed> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds[entry.path().filename()] = Seed(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

// Hands `entry(data, size)` the whole seed, each of its cuts (the first n
// bytes, n below its size) and each corruption of one byte (its low bit, its
// high bit or all its bits flipped).
template <class Entry>
void replayWithNeighbours(Seed seed, Entry entry)
{
    entry(seed.data(), seed.size());
    for (std::size_t n = 0; n < seed.size(); ++n) entry(seed.data(), n);
    for (std::size_t i = 0; i < seed.size(); ++i) {
        const std::uint8_t keep = seed[i];
        for (const std::uint8_t flip : {0x01, 0x80, 0xff}) {
            seed[i] = static_cast<std::uint8_t>(keep ^ flip);
            entry(seed.data(), seed.size());
        }
        seed[i] = keep;
    }
}

}  // namespace testing
}  // namespace mox
}  // namespace tarn
