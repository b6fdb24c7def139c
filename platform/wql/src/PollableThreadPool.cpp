#include "tarn/mox/rr/detail/pollable_thread_pool.hpp"

#include <stdexcept>
#include <utility>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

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

bool pollable_thread_pool::closed()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

void pollable_thread_pool::close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    // No thread runs tasks any more: a later thread that happens to get the
    // same id must not run them on its own stack.
    threadId_ = std::thread::id();
}

void pollable_thread_pool::submit(work&& task)
{
    if (onPoolThread()) {
        runGuarded(task);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) throw boost::concurrent::sync_queue_is_closed();
        tasks_.push_back(std::move(task));
    }
    wakeUp_();
}

bool pollable_thread_pool::try_executing_one()
{
    work task;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tasks_.empty()) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
        // The storage is kept while tasks come, and let go when they stop.
        if (tasks_.empty()) std::deque<work>().swap(tasks_);
    }
    runGuarded(task);
    return true;
}

void pollable_thread_pool::clear()
{
    std::deque<work> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(tasks_);
    }
}

void pollable_thread_pool::runGuarded(work& task)
{
    try {
        task();
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(log4cplus::Logger::getInstance("qar.mox.wql.server"), "Server task failed: " << e.what());
    } catch (...) {
        LOG4CPLUS_ERROR(log4cplus::Logger::getInstance("qar.mox.wql.server"), "Server task failed");
    }
}

}  // namespace detail
}  // namespace rr
}  // namespace mox
}  // namespace tarn
