#pragma once
// Entry of the decoder fuzzer, shared by the libFuzzer target and the replay
// of the seed corpus in the normal test suite.

#include <cstddef>
#include <cstdint>

namespace brelif_fuzz {

// The first byte picks a type, the rest is a payload for its type support's
// deserialize. A payload that decodes must re-encode in both versions and
// decode again to the same encoding; otherwise the process aborts.
// Answers whether the payload decoded.
bool deserialize_one(const uint8_t* data, std::size_t size);

// Number of types the first byte chooses from (it is taken modulo this).
std::size_t type_count();

}  // namespace brelif_fuzz
