#pragma once
// How a received sample meets a data-event filter, and its instance event,
// shared by listener dispatch, poll and the data-event reads.

#include <memory>
#include <set>

#include <fastdds/dds/subscriber/InstanceState.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/ViewState.hpp>

#include "mox/MoxException.hpp"
#include "mox/ps/DataEventFilter.hpp"
#include "mox/ps/ImmutableDataEvent.hpp"
#include "mox/ps/detail/DdsTime.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace detail {

namespace fdds = eprosima::fastdds::dds;

// REMOVED in the set selects nothing.
template <class T>
bool matchInstanceEvent(fdds::ViewStateKind viewState, const DataEventFilter<T>& filter)
{
    const std::set<InstanceEvent> events = filter.getInstanceEvents();
    if (events.empty()) return true;
    if (events.count(InstanceEvent::CREATED) != 0 && viewState == fdds::NEW_VIEW_STATE) return true;
    if (events.count(InstanceEvent::UPDATED) != 0 && viewState == fdds::NOT_NEW_VIEW_STATE) return true;
    return false;
}

inline bool matchInstanceState(InstanceState wanted, fdds::InstanceStateKind state)
{
    switch (wanted) {
    case InstanceState::ANY:
        return true;
    case InstanceState::ALIVE:
        return state == fdds::ALIVE_INSTANCE_STATE;
    case InstanceState::NOT_ALIVE:
        return state == fdds::NOT_ALIVE_DISPOSED_INSTANCE_STATE;
    }
    return false;
}

inline InstanceEvent createInstanceEventFrom(const fdds::SampleInfo& info)
{
    if ((info.instance_state & (fdds::NOT_ALIVE_DISPOSED_INSTANCE_STATE | fdds::NOT_ALIVE_NO_WRITERS_INSTANCE_STATE)) !=
        0) {
        return InstanceEvent::REMOVED;
    }
    if (info.view_state == fdds::NEW_VIEW_STATE) return InstanceEvent::CREATED;
    if (info.view_state == fdds::NOT_NEW_VIEW_STATE || info.view_state == fdds::ANY_VIEW_STATE) {
        return InstanceEvent::UPDATED;
    }
    throw MoxException("Mox InstanceEvent can not be deduced from sampleInfo");
}

// Instance, instance state and instance events, in that order. Keyless types
// answer keyEquals with false, so a filter naming an instance matches nothing.
template <class T, class ST>
bool matchesFilter(const DataEventFilter<T>& filter, typename ST::DdsType& sample, const fdds::SampleInfo& info)
{
    if (auto instance = filter.getInstance()) {
        const ST view(&sample);
        if (!instance->keyEquals(view)) return false;
    }
    return matchInstanceState(filter.getInstanceState(), info.instance_state) &&
           matchInstanceEvent<T>(info.view_state, filter);
}

// An event whose data views the sample (valid while the sample is).
template <class T, class ST>
ImmutableDataEvent<T> viewingEvent(const DataEventFilter<T>& filter, typename ST::DdsType& sample,
                                   const fdds::SampleInfo& info)
{
    return ImmutableDataEvent<T>(secondsOf(info.source_timestamp), info.valid_data, std::make_shared<ST>(&sample),
                                 filter.getInstanceState(), createInstanceEventFrom(info));
}

}  // namespace detail
}  // namespace ps
}  // namespace mox
}  // namespace tarn
