#pragma once
// Which samples a read or a subscription wants: an instance (none: every
// instance), an instance state and a set of instance events (empty: every event).

#include <memory>
#include <set>

#include "mox/ps/InstanceEvent.hpp"

namespace tarn {
namespace mox {
namespace ps {

template <typename T>
class DataEventFilter {
public:
    DataEventFilter() = default;
    DataEventFilter(const DataEventFilter&) = default;
    DataEventFilter& operator=(const DataEventFilter&) = default;
    virtual ~DataEventFilter() = default;

    // The setters return a copy so that settings chain on a temporary.
    DataEventFilter setInstance(const std::shared_ptr<T>& instance)
    {
        instance_ = instance;
        return *this;
    }
    DataEventFilter setInstanceState(InstanceState state)
    {
        instanceState_ = state;
        return *this;
    }
    DataEventFilter setInstanceEvents(const std::set<InstanceEvent>& events)
    {
        instanceEvents_ = events;
        return *this;
    }

    std::shared_ptr<T> getInstance() const { return instance_; }
    InstanceState getInstanceState() const { return instanceState_; }
    std::set<InstanceEvent> getInstanceEvents() const { return instanceEvents_; }

private:
    std::shared_ptr<T> instance_;
    InstanceState instanceState_ = InstanceState::ANY;
    std::set<InstanceEvent> instanceEvents_;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
