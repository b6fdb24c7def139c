#pragma once

#include "tarn/mox/ps/qos/QoS.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace qos {

// Samples that took longer than the duration to arrive are not delivered.
class Latency : public virtual DurationBasedQoS {
public:
    explicit Latency(std::chrono::milliseconds duration) : DurationBasedQoS(duration) {}
};

}  // namespace qos
}  // namespace ps
}  // namespace mox
}  // namespace tarn
