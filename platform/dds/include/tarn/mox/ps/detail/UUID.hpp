#pragma once

#include <string>

namespace tarn {
namespace mox {
namespace ps {
namespace detail {

// A random identifier, distinct from every earlier one of the process.
std::string newUUID();

}  // namespace detail
}  // namespace ps
}  // namespace mox
}  // namespace tarn
