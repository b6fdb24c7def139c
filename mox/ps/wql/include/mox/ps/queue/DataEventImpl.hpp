#pragma once

#include <memory>

#include "tarn/mox/ps/DataEvent.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace queue {

// A received sample as queued: it owns its data. Topic types here are keyless,
// so an event belongs to no instance and keeps the state it was made with.
template <typename T, typename ST>
class DataEventImpl : public DataEvent<T> {
public:
    DataEventImpl(double sourceTimestamp, std::shared_ptr<T> data, InstanceState state, InstanceEvent event)
        : sourceTimestamp_(sourceTimestamp), data_(std::move(data)), state_(state), event_(event)
    {
    }

    bool hasValidData() const override { return valid_ && data_ != nullptr; }
    const std::shared_ptr<T>& getData() const override { return data_; }
    InstanceState getInstanceState() const override { return state_; }
    InstanceEvent getInstanceEvent() const override { return event_; }
    double getSourceTimestamp() const override { return sourceTimestamp_; }

private:
    const double sourceTimestamp_;
    const std::shared_ptr<T> data_;
    const bool valid_ = true;
    const InstanceState state_;
    const InstanceEvent event_;
};

}  // namespace queue
}  // namespace ps
}  // namespace mox
}  // namespace tarn
