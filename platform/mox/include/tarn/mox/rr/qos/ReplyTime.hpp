#pragma once

#include <chrono>

#include "tarn/mox/rr/qos/QoS.hpp"

namespace tarn {
namespace mox {
namespace rr {
namespace qos {

// How long a client waits for the reply to a call: the call time-out of every
// request, and the wait of a synchronous call.
class ReplyTime : public virtual QoS {
public:
    explicit ReplyTime(std::chrono::milliseconds duration) : duration_(duration) {}
    std::chrono::milliseconds getDuration() const { return duration_; }

private:
    std::chrono::milliseconds duration_;
};

}  // namespace qos
}  // namespace rr
}  // namespace mox
}  // namespace tarn
