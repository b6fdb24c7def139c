#pragma once
// The handle of one subscription; closing or destroying it ends the
// subscription. It keeps its subscriber alive.

#include <memory>
#include <string>

#include "tarn/mox/ps/Subscription.hpp"

namespace tarn {
namespace mox {
namespace ps {

template <class T, class ST>
class DdsSubscriber;

// The map a subscription lives in.
enum class SubscriptionKind { SYNC_LISTENER, ASYNC_LISTENER, NOTIFIER };

template <class T, class ST>
class DdsSubscription : public Subscription {
public:
    DdsSubscription(std::string id, std::shared_ptr<DdsSubscriber<T, ST>> subscriber, SubscriptionKind kind)
        : id(std::move(id)), subscriber(std::move(subscriber)), kind_(kind)
    {
    }

    ~DdsSubscription() override { close(); }

    void close() override
    {
        if (closed) return;
        // After the subscriber's close there is no manager left: nothing to end.
        if (auto manager = subscriber->manager()) manager->unsubscribe(kind_, id);
        closed = true;
    }

private:
    std::string id;
    std::shared_ptr<DdsSubscriber<T, ST>> subscriber;
    SubscriptionKind kind_;
    bool closed = false;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
