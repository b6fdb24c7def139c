#pragma once

#include <chrono>
#include <memory>
#include <vector>

namespace tarn {
namespace mox {
namespace ps {

// Most-recent-value subscriber: the latest sample of a topic, on demand.
template <typename T>
class MrvSubscriber {
public:
    virtual void close() = 0;
    virtual std::vector<std::shared_ptr<T>> readMostRecent(const std::chrono::milliseconds& timeout) = 0;
    virtual ~MrvSubscriber() = default;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
