// The task queue of the wql server: what runs at once, what is queued, the
// wake-up, closing, and that no task's exception leaves it.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mox/testing/Log4cplusCapture.hpp"
#include "tarn/mox/rr/detail/pollable_thread_pool.hpp"

namespace {

using tarn::mox::rr::detail::pollable_thread_pool;
using work = pollable_thread_pool::work;

struct PoolFixture {
    std::atomic<int> wakeUps{0};
    // Declared after wakeUps, so the counter exists before the pool can call back and outlives it.
    pollable_thread_pool pool{[this] { ++wakeUps; }};
};

TEST(PollableThreadPool, ATaskSubmittedOnItsOwnThreadRunsBeforeSubmitReturns)
{
    PoolFixture f;
    bool ranInside = false;
    std::thread([&] {
        f.pool.attachThread();
        bool ran = false;
        f.pool.submit(work([&] { ran = true; }));
        // Copied right after submit returns, so true proves the task ran inside that call and not
        // later on the thread.
        ranInside = ran;
        f.pool.submit(work());  // an empty task does nothing
    }).join();
    EXPECT_TRUE(ranInside);
    EXPECT_EQ(f.wakeUps, 0);
    EXPECT_FALSE(f.pool.try_executing_one());
}

TEST(PollableThreadPool, ATaskFromAnotherThreadIsQueuedAndWakesThePoolOnce)
{
    PoolFixture f;
    std::vector<int> order;
    EXPECT_FALSE(f.pool.try_executing_one());  // nothing queued, nothing run
    f.pool.submit(work([&] { order.push_back(1); }));
    EXPECT_EQ(f.wakeUps, 1);
    // The queue still holds the first task, yet this submit wakes the pool again: one wake-up per
    // queued task, two in the end.
    f.pool.submit(work([&] { order.push_back(2); }));
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(f.pool.try_executing_one());
    EXPECT_EQ(order, std::vector<int>{1});
    EXPECT_TRUE(f.pool.try_executing_one());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(f.pool.try_executing_one());
    EXPECT_EQ(f.wakeUps, 2);
}

TEST(PollableThreadPool, AClosedPoolRefusesNewTasksAndStillRunsQueuedOnes)
{
    PoolFixture f;
    bool queuedRan = false;
    // No thread is attached to this pool, so the task is queued and is still pending when close()
    // comes.
    f.pool.submit(work([&] { queuedRan = true; }));
    EXPECT_FALSE(f.pool.closed());
    f.pool.close();
    EXPECT_TRUE(f.pool.closed());
    EXPECT_THROW(f.pool.submit(work([] {})), boost::concurrent::sync_queue_is_closed);
    EXPECT_TRUE(f.pool.try_executing_one());
    EXPECT_TRUE(queuedRan);
    // Closed, it has no thread of its own any more.
    PoolFixture g;
    // Before close() a submit on the attached thread would run its task inline; afterwards even
    // that thread is refused.
    std::thread([&] {
        g.pool.attachThread();
        g.pool.close();
        EXPECT_THROW(g.pool.submit(work([] {})), boost::concurrent::sync_queue_is_closed);
    }).join();
}

TEST(PollableThreadPool, NoTaskLetsAnExceptionEscape)
{
    pstest::Log4cplusCapture log("qar.mox.wql.server", log4cplus::ERROR_LOG_LEVEL);
    PoolFixture f;
    f.pool.submit(work([] { throw std::runtime_error("queued task failed"); }));
    // The result is true although the task threw: it was taken from the queue and counts as
    // executed.
    EXPECT_NO_THROW(EXPECT_TRUE(f.pool.try_executing_one()));
    std::thread([&] {
        f.pool.attachThread();
        // Covers the inline path, with a thrown int that a handler for std::exception alone would
        // miss.
        EXPECT_NO_THROW(f.pool.submit(work([] { throw 7; })));
    }).join();
    EXPECT_EQ(log.count(log4cplus::ERROR_LOG_LEVEL, "queued task failed"), 1u);
    // Both failures log this text, the queued one and the inline one; only the first has a what()
    // to add, hence the single match above.
    EXPECT_EQ(log.count(log4cplus::ERROR_LOG_LEVEL, "Server task failed"), 2u);
}

TEST(PollableThreadPool, NeedsAWakeUpFunction)
{
    // The missing function is rejected at construction, before a submit from another thread could
    // need it.
    EXPECT_THROW(pollable_thread_pool(nullptr), std::invalid_argument);
}

}  // namespace
