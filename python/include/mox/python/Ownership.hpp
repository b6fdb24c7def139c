#pragma once
// Results that view storage of another object hold that object: an array view
// or the common part of an entity keeps the entity alive for as long as Python
// holds the result (or a buffer export of it).

#include <memory>

#include "mox/utility/shared_vector.hpp"

namespace tarn {
namespace mox {
namespace python {

// `value` as the entity's getter returned it, made to hold `owner` when it
// views storage it does not own; a vector that owns its storage is returned as is.
template <typename E, typename Owner>
shared_vector<const E> holdingOwner(const std::shared_ptr<Owner>& owner, shared_vector<const E> value)
{
    if (value.owns_storage() || !value.dataPtr()) return value;
    std::shared_ptr<const E> storage(value.dataPtr().get(), [owner, viewed = value.dataPtr()](const E*) {});
    return shared_vector<const E>(std::move(storage), value.dataOffset(), value.size(), value.capacity());
}

// The same for a part of the owner handed out by shared pointer.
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
