#pragma once
// When two data-event filters select a common sample: the rule both engines
// apply to keep the subscriptions of one subscriber disjoint.

#include "mox/ps/DataEventFilter.hpp"

namespace tarn {
namespace mox {
namespace ps {

// Instances of keyless types are never equal, so two filters that both name an
// instance of such a type do not intersect.
template <typename T>
bool filtersIntersect(const DataEventFilter<T>& a, const DataEventFilter<T>& b)
{
    const auto ia = a.getInstance();
    const auto ib = b.getInstance();
    if (ia && ib && !ia->keyEquals(*ib)) return false;
    if (a.getInstanceState() != InstanceState::ANY && b.getInstanceState() != InstanceState::ANY &&
        a.getInstanceState() != b.getInstanceState()) {
        return false;
    }
    const auto ea = a.getInstanceEvents();
    const auto eb = b.getInstanceEvents();
    if (ea.empty() || eb.empty()) return true;
    for (const InstanceEvent e : ea) {
        if (eb.count(e) != 0) return true;
    }
    return false;
}

}  // namespace ps
}  // namespace mox
}  // namespace tarn
