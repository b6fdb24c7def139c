#pragma once

#include <memory>

#include "tarn/mox/ps/DataEvent.hpp"

namespace tarn {
namespace mox {
namespace ps {

// A data event fixed at construction; whether its data views a lent sample or
// owns a copy is decided by whoever builds it.
template <typename T>
class ImmutableDataEvent : public DataEvent<T> {
public:
    ImmutableDataEvent(double sourceTimestamp, bool validData, std::shared_ptr<T> data, InstanceState state,
                       InstanceEvent event)
        : sourceTimestamp_(sourceTimestamp), validData_(validData), data_(std::move(data)), state_(state), event_(event)
    {
    }

    bool hasValidData() const override { return validData_; }
    const std::shared_ptr<T>& getData() const override { return data_; }
    InstanceState getInstanceState() const override { return state_; }
    InstanceEvent getInstanceEvent() const override { return event_; }
    double getSourceTimestamp() const override { return sourceTimestamp_; }

private:
    const double sourceTimestamp_;
    const bool validData_;
    const std::shared_ptr<T> data_;
    const InstanceState state_;
    const InstanceEvent event_;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
