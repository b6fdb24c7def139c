#pragma once
// Wall-clock times of samples: milliseconds as integers, seconds as double.

#include <cstdint>

namespace tarn {
namespace mox {
namespace util {

std::int64_t currentTimeMillis();
// Rounded to the nearest millisecond; saturates, NaN gives 0.
std::int64_t timestampFromDouble(double seconds);
double timestampToDouble(std::int64_t millis);

}  // namespace util
}  // namespace mox
}  // namespace tarn
