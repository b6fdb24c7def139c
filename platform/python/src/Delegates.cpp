/*
 * Keeps the callbacks that wait for a future: whenReady() files them in a shared Readiness, and
 * fire() marks it ready and runs them.
 */
#include "tarn/mox/bindings/FutureDelegate.hpp"
#include "tarn/mox/bindings/rr/ClientRrEntityBaseDelegate.hpp"

namespace tarn {
namespace mox {
namespace bindings {

FutureBaseDelegate::FutureBaseDelegate() : readiness_(std::make_shared<Readiness>()) {}

FutureBaseDelegate::~FutureBaseDelegate() = default;

void FutureBaseDelegate::whenReady(std::function<void()> ready)
{
    readiness_->add(std::move(ready));
}

void FutureBaseDelegate::Readiness::add(std::function<void()> ready)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Tested under the mutex that fire() holds to set it, so a callback is either queued
        // before the swap or run below, never lost.
        if (!fired_) {
            waiting_.push_back(std::move(ready));
            return;
        }
    }
    ready();
}

void FutureBaseDelegate::Readiness::fire()
{
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fired_ = true;
        waiting.swap(waiting_);
    }
    // Runs inside the future's continuation: nothing may escape into it.
    for (auto& ready : waiting) {
        // Caught one by one, so a failing callback does not stop those after it.
        try {
            ready();
        } catch (...) {
        }
    }
}

namespace rr {
ClientRrEntityBaseDelegate::~ClientRrEntityBaseDelegate() = default;
}  // namespace rr

}  // namespace bindings
}  // namespace mox
}  // namespace tarn
