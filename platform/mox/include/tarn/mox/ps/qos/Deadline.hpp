#pragma once

#include "tarn/mox/ps/qos/QoS.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace qos {

// Samples older than the duration are not delivered; writers promise a sample
// at least this often.
class Deadline : public virtual DurationBasedQoS {
public:
    explicit Deadline(std::chrono::milliseconds duration) : DurationBasedQoS(duration) {}
};

}  // namespace qos
}  // namespace ps
}  // namespace mox
}  // namespace tarn
