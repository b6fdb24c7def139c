#pragma once

#include <cstdint>
#include <string>

#include "tarn/mox/Mox.hpp"

namespace tarn {
namespace mox {
namespace util {

// The property as a signed 64-bit number; `defaultValue` when absent. A value
// that is not a number throws tarn::mox::MoxException.
std::int64_t getLongProperty(const Mox::Properties& properties, const std::string& key, std::int64_t defaultValue);

// "true"/"1" and "false"/"0" (any case); `defaultValue` when absent. Any other
// value throws tarn::mox::MoxException.
bool getMoxBoolProperty(const Mox::Properties& properties, const std::string& key, bool defaultValue);

}  // namespace util
}  // namespace mox
}  // namespace tarn
