// What the server does with its pool: build it and give it its thread. The
// task-queue operations are inline in the header.
#include "tarn/mox/rr/detail/pollable_thread_pool.hpp"

#include <stdexcept>
#include <utility>

namespace tarn {
namespace mox {
namespace rr {
namespace detail {

pollable_thread_pool::pollable_thread_pool(std::function<void()> wakeUp) : wakeUp_(std::move(wakeUp))
{
    if (!wakeUp_) throw std::invalid_argument("pollable_thread_pool needs a wake-up function");
}

void pollable_thread_pool::attachThread()
{
    threadId_ = std::this_thread::get_id();
}

void pollable_thread_pool::clear()
{
    std::deque<work> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(tasks_);
    }
}

}  // namespace detail
}  // namespace rr
}  // namespace mox
}  // namespace tarn
