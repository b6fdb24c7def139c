#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "mox/MoxException.hpp"
#include "tarn/mox/ps/MrvSubscriber.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace queue {

// The most recent value of each instance. A keyless type has one instance, so
// it holds one value: the latest.
template <typename T, typename ST>
class MapMrvSubscriber : public virtual MrvSubscriber<T> {
public:
    void close() override { closed_ = true; }

    std::vector<std::shared_ptr<T>> readMostRecent(const std::chrono::milliseconds& timeout) override
    {
        if (closed_) throw IllegalStateException("WqlMrvSubscriber already closed");
        if (timeout.count() < 0) throw MoxException("negative timeout given to Mrv subscriber readMostRecent");
        if (timeout.count() > 0) std::this_thread::sleep_for(timeout);
        std::lock_guard<std::mutex> lock(mutex_);
        return std::vector<std::shared_ptr<T>>(values_.begin(), values_.end());
    }

protected:
    bool isClosed() const { return closed_; }

    // Takes the place of the held value of its instance.
    void store(std::shared_ptr<T> value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& held : values_) {
            if (!value->hasKey() || held->keyEquals(*value)) {
                held = std::move(value);
                return;
            }
        }
        values_.push_back(std::move(value));
    }

private:
    std::mutex mutex_;
    std::atomic<bool> closed_{false};
    std::vector<std::shared_ptr<T>> values_;
};

}  // namespace queue
}  // namespace ps
}  // namespace mox
}  // namespace tarn
