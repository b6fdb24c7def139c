#pragma once
// The task queue of a wql server, run by the server's own thread between the
// requests it reads: the executor of the reply continuations (future::then).
// Tasks handed over on that thread run at once; from any other thread they
// are queued, and the wake-up function tells the thread to come and run them.
//
// The server builds the pool, gives it its thread and clears it; the four
// task-queue operations (closed, close, submit, try_executing_one) are
// defined inline here, because every library whose continuations use them
// compiles them itself, as the binding libraries do: several shared objects
// then carry the same inline definition, and the dynamic linker binds every
// call in the process to one of them.

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include <boost/thread/concurrent_queues/sync_queue.hpp>
#include <boost/thread/detail/nullary_function.hpp>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace tarn {
namespace mox {
namespace rr {
namespace detail {

class pollable_thread_pool {
public:
    using work = boost::detail::nullary_function<void()>;

    // `wakeUp` is called, without a lock held, after each task queued from a
    // foreign thread; it must not be empty.
    explicit pollable_thread_pool(std::function<void()> wakeUp);
    pollable_thread_pool(const pollable_thread_pool&) = delete;
    pollable_thread_pool& operator=(const pollable_thread_pool&) = delete;

    // Makes the calling thread the pool's own.
    void attachThread();
    bool onPoolThread() const { return std::this_thread::get_id() == threadId_.load(); }

    bool closed();
    // Later submits throw, from every thread; queued tasks can still be run.
    void close();
    // On the pool's thread: runs `task` now (an empty one does nothing). Elsewhere: queues it and calls
    // the wake-up function; throws boost::concurrent::sync_queue_is_closed
    // once the pool is closed.
    void submit(work&& task);
    // Runs the oldest queued task, if any; false when none was queued. What a
    // task throws is logged and goes no further.
    bool try_executing_one();
    // Drops every queued task without running it.
    void clear();

private:
    static void runGuarded(work& task);

    std::mutex mutex_;
    std::deque<work> tasks_;
    bool closed_ = false;
    std::atomic<std::thread::id> threadId_{};
    const std::function<void()> wakeUp_;
};

// --- the task-queue operations

inline bool pollable_thread_pool::closed()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

inline void pollable_thread_pool::close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    // No thread runs tasks any more: a later thread that happens to get the
    // same id must not run them on its own stack.
    threadId_ = std::thread::id();
}

inline void pollable_thread_pool::submit(work&& task)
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

inline bool pollable_thread_pool::try_executing_one()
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

inline void pollable_thread_pool::runGuarded(work& task)
{
    try {  // an empty task does nothing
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
