#pragma once

#include <memory>
#include <string>

#include "tarn/mox/ps/Subscription.hpp"

namespace tarn {
namespace mox {
namespace ps {
namespace queue {
namespace detail {

// A subscription of a queue; it keeps the queue alive. `Queue` provides
// unsubscribe(id, synchronous).
template <typename Queue, bool Synchronous>
class QueuedSubscription : public Subscription {
public:
    QueuedSubscription(std::string id, std::shared_ptr<Queue> queue) : id_(std::move(id)), queue_(std::move(queue)) {}
    ~QueuedSubscription() override { close(); }

    void close() override
    {
        if (closed_) return;
        queue_->unsubscribe(id_, Synchronous);
        closed_ = true;
    }

private:
    const std::string id_;
    const std::shared_ptr<Queue> queue_;
    bool closed_ = false;
};

template <typename Queue>
using SyncQueuedSubscription = QueuedSubscription<Queue, true>;
template <typename Queue>
using AsyncQueuedSubscription = QueuedSubscription<Queue, false>;

}  // namespace detail
}  // namespace queue
}  // namespace ps
}  // namespace mox
}  // namespace tarn
