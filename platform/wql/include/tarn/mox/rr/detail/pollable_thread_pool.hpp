#pragma once
// The task queue of a wql server, run by the server's own thread between the
// requests it reads: the executor of the reply continuations (future::then).
// Tasks handed over on that thread run at once; from any other thread they
// are queued, and the wake-up function tells the thread to come and run them.

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <boost/thread/concurrent_queues/sync_queue.hpp>
#include <boost/thread/detail/nullary_function.hpp>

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

}  // namespace detail
}  // namespace rr
}  // namespace mox
}  // namespace tarn
