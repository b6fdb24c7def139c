#pragma once
// How the queues compare events with filters.

#include "mox/ps/DataEventFilter.hpp"
#include "tarn/mox/ps/DataEvent.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace queue {
namespace detail {

template <typename T>
bool matches(const DataEvent<T>& event, const DataEventFilter<T>& filter)
{
    if (const auto instance = filter.getInstance()) {
        if (!event.getData() || !instance->keyEquals(*event.getData())) return false;
    }
    if (filter.getInstanceState() != InstanceState::ANY && filter.getInstanceState() != event.getInstanceState()) {
        return false;
    }
    const auto events = filter.getInstanceEvents();
    return events.empty() || events.count(event.getInstanceEvent()) != 0;
}

// A filter that accepts everything: no instance, any state, all three events.
template <typename T>
bool acceptsEverything(const DataEventFilter<T>& filter)
{
    const auto events = filter.getInstanceEvents();
    return !filter.getInstance() && filter.getInstanceState() == InstanceState::ANY &&
           events.count(InstanceEvent::CREATED) && events.count(InstanceEvent::UPDATED) &&
           events.count(InstanceEvent::REMOVED);
}

}  // namespace detail
}  // namespace queue
}  // namespace ps
}  // namespace mox
}  // namespace tarn
