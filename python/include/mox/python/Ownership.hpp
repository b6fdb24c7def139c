#pragma once
// Results that view a part of another object hold that object: the common
// part of an entity keeps the entity alive for as long as Python holds it.
// (Array views: ArrayViews.hpp.)

#include <memory>

namespace tarn {
namespace mox {
namespace python {

// `part` of `owner`, handed out by shared pointer, made to hold `owner`.
template <typename P, typename Owner>
std::shared_ptr<P> holdingOwner(const std::shared_ptr<Owner>& owner, std::shared_ptr<P> part)
{
    if (!part) return part;
    P* raw = part.get();
    return std::shared_ptr<P>(raw, [owner, part = std::move(part)](P*) {});
}

}  // namespace python
}  // namespace mox
}  // namespace tarn
