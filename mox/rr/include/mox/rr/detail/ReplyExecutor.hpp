#pragma once
// The executor of a service adapter's reply continuations: the server's pool,
// held by shared pointer, because Boost keeps only a reference to the executor
// of a continuation, and a service may complete its future after the server
// is gone. A reply handed over then is dropped: the server has no socket to
// send it on, and its client has seen the server go.

#include <memory>
#include <utility>

#include <boost/thread/concurrent_queues/queue_op_status.hpp>
#include <boost/thread/executors/work.hpp>

#include "tarn/mox/rr/detail/pollable_thread_pool.hpp"

namespace tarn {
namespace mox {
namespace rr {
namespace detail {

class ReplyExecutor {
public:
    using work = boost::executors::work;

    explicit ReplyExecutor(std::shared_ptr<pollable_thread_pool> pool) : pool_(std::move(pool)) {}

    void close() { pool_->close(); }
    bool closed() { return pool_->closed(); }
    bool try_executing_one() { return pool_->try_executing_one(); }

    // Never throws the pool's closed error into the thread that completes a
    // service's future.
    template <typename Closure>
    void submit(Closure&& closure)
    {
        try {
            pool_->submit(work(std::forward<Closure>(closure)));
        } catch (const boost::concurrent::sync_queue_is_closed&) {
            // the server has stopped: the reply is dropped
        }
    }

private:
    std::shared_ptr<pollable_thread_pool> pool_;
};

}  // namespace detail
}  // namespace rr
}  // namespace mox
}  // namespace tarn
