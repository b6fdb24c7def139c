#pragma once
// The connection listeners of a client. Listeners are added from any thread
// and called on the middleware's poll thread; a listener is called by every
// notification that starts while its registration lives, and by none that
// starts after the registration is gone. Each listener has a serial id, so
// that a removal can only ever remove the listener it was made for.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "tarn/mox/rr/RrEntity.hpp"

namespace tarn {
namespace mox {
namespace rr {
namespace details {

template <typename Listener>
class NotificationQueue : public std::enable_shared_from_this<NotificationQueue<Listener>> {
public:
    // The listener is first called at the next notification. The
    // registration's removal holds the queue weakly: it may outlive it.
    ListenerRegistration add(Listener listener)
    {
        std::lock_guard<std::recursive_mutex> lock(changeLock_);
        const std::uint64_t id = nextId_++;
        added_.emplace(id, std::make_unique<Listener>(std::move(listener)));
        // The removal runs from a destructor: it should not need to allocate.
        removals_.reserve(removals_.size() + added_.size() + active_.size());
        std::weak_ptr<NotificationQueue> queue = this->shared_from_this();
        return ListenerRegistration([queue, id] {
            if (auto alive = queue.lock()) alive->remove(id);
        });
    }

    // Calls `action` with every listener, in the order they were added. An
    // exception out of one does not keep the others from being called.
    template <typename Action>
    void visit(Action action)
    {
        {
            std::scoped_lock both(changeLock_, notificationLock_);
            for (auto& entry : added_) active_.insert(std::move(entry));
            added_.clear();
            while (!removals_.empty()) {
                active_.erase(removals_.back());
                removals_.pop_back();
            }
        }
        std::lock_guard<std::recursive_mutex> lock(notificationLock_);
        for (auto& entry : active_) {
            try {
                action(*entry.second);
            } catch (...) {
            }
        }
    }

private:
    void remove(std::uint64_t id)
    {
        std::lock_guard<std::recursive_mutex> lock(changeLock_);
        // One that never took part in a notification goes at once.
        if (added_.erase(id) == 0) removals_.push_back(id);
    }

    std::recursive_mutex notificationLock_;
    std::recursive_mutex changeLock_;
    std::uint64_t nextId_ = 0;
    std::map<std::uint64_t, std::unique_ptr<Listener>> added_;
    std::map<std::uint64_t, std::unique_ptr<Listener>> active_;
    std::vector<std::uint64_t> removals_;
};

}  // namespace details
}  // namespace rr
}  // namespace mox
}  // namespace tarn
