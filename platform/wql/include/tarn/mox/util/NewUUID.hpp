#pragma once

#include <string>

namespace tarn {
namespace mox {
namespace util {

// A unique identifier (32 hex digits): a random prefix per process and a
// counter, so identifiers of one process sort in the order they were made.
std::string newUUID();

}  // namespace util
}  // namespace mox
}  // namespace tarn
