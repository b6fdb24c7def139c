#pragma once

#include <memory>

#include "mox/ps/InstanceEvent.hpp"

namespace tarn {
namespace mox {
namespace ps {

// One received sample with its states.
template <typename T>
class DataEvent {
public:
    virtual bool hasValidData() const = 0;
    virtual const std::shared_ptr<T>& getData() const = 0;
    virtual InstanceState getInstanceState() const = 0;
    virtual InstanceEvent getInstanceEvent() const = 0;
    // Seconds since the epoch.
    virtual double getSourceTimestamp() const = 0;
    virtual ~DataEvent() = default;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
