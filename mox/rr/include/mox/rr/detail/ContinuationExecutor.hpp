#pragma once
// Runs the reply continuations of one client, one at a time, on a thread of its
// own: an executor for future::then.
//
// Boost keeps only a reference to the executor that a continuation was attached
// with, and a future may outlive its client: each continuation therefore holds
// this object by shared pointer, and the thread holds it while it runs. Once
// stopped, work is run at once on the thread that hands it over (a
// continuation attached to a future that the closing client already failed),
// never queued for a thread that is gone. Nothing that work raises reaches the
// loop, which would end the process.

#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include <boost/thread/concurrent_queues/queue_op_status.hpp>
#include <boost/thread/executors/loop_executor.hpp>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace tarn {
namespace mox {
namespace rr {
namespace detail {

class ContinuationExecutor : public std::enable_shared_from_this<ContinuationExecutor> {
public:
    using work = boost::executors::work;

    ContinuationExecutor() : logger_(log4cplus::Logger::getInstance("qar.mox.wql.client")) {}
    ContinuationExecutor(const ContinuationExecutor&) = delete;
    ContinuationExecutor& operator=(const ContinuationExecutor&) = delete;

    // Never waits: stop() did, or the thread itself lets go last.
    ~ContinuationExecutor()
    {
        if (thread_.joinable()) thread_.detach();
    }

    // Throws std::system_error when no thread can be had.
    void start()
    {
        auto self = shared_from_this();
        thread_ = std::thread([self] { self->run(); });
    }

    // No more work is queued; the thread runs what is queued, then ends.
    // Waits for it, unless called on it (by a continuation that closes its
    // client), where waiting would never end.
    void stop()
    {
        loop_.close();
        if (!thread_.joinable()) return;
        if (onThread()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }

    bool onThread() const { return std::this_thread::get_id() == threadId_.load(); }

    // --- the executor of future::then

    void close() { loop_.close(); }
    bool closed() { return loop_.closed(); }
    bool try_executing_one() { return loop_.try_executing_one(); }

    template <typename Closure>
    void submit(Closure&& closure)
    {
        work task(std::forward<Closure>(closure));
        if (!loop_.closed()) {
            try {
                loop_.submit(work([this, task]() mutable { runGuarded(task); }));
                return;
            } catch (const boost::sync_queue_is_closed&) {
                // Stopped meanwhile: run here, as below.
            }
        }
        runGuarded(task);
    }

private:
    void run()
    {
        threadId_ = std::this_thread::get_id();
        loop_.loop();
    }

    void runGuarded(work& task)
    {
        try {
            task();
        } catch (const std::exception& e) {
            LOG4CPLUS_ERROR(logger_, "Reply continuation failed: " << e.what());
        } catch (...) {
            LOG4CPLUS_ERROR(logger_, "Reply continuation failed");
        }
    }

    boost::executors::loop_executor loop_;
    std::thread thread_;
    std::atomic<std::thread::id> threadId_{};
    log4cplus::Logger logger_;
};

}  // namespace detail
}  // namespace rr
}  // namespace mox
}  // namespace tarn
