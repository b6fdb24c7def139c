#pragma once
// Quality-of-service objects handed to publishers and subscribers; the engines
// only read them, by kind.

#include <chrono>

namespace tarn {
namespace mox {
namespace ps {
namespace qos {

class QoS {
public:
    virtual ~QoS() = default;
};

class DurationBasedQoS : public virtual QoS {
public:
    explicit DurationBasedQoS(std::chrono::milliseconds duration) : duration_(duration) {}
    std::chrono::milliseconds getDuration() const { return duration_; }

private:
    std::chrono::milliseconds duration_;
};

}  // namespace qos
}  // namespace ps
}  // namespace mox
}  // namespace tarn
