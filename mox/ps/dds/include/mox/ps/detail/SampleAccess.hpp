#pragma once

#include <type_traits>

namespace tarn {
namespace mox {
namespace ps {
namespace detail {

// Address of the sample an adapter holds, whether its getDdsSample gives a
// reference or a pointer.
template <class ST>
auto* samplePointer(ST& adapter)
{
    if constexpr (std::is_pointer_v<decltype(adapter.getDdsSample())>) {
        return adapter.getDdsSample();
    } else {
        return &adapter.getDdsSample();
    }
}

}  // namespace detail
}  // namespace ps
}  // namespace mox
}  // namespace tarn
