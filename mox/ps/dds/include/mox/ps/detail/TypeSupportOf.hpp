#pragma once

namespace tarn {
namespace mox {
namespace ps {
namespace detail {

// The type-support class (`<Type>PubSubType`) of a DDS sample structure; each
// binding specialises it for its samples, next to its entry points.
template <class DdsType>
struct TypeSupportOf;

}  // namespace detail
}  // namespace ps
}  // namespace mox
}  // namespace tarn
