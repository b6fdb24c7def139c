// The executor of a client's reply continuations: one thread, in order, and
// safe to stop from its own work; work handed to it after it stopped runs at
// once instead of waiting for a thread that is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "mox/rr/detail/ContinuationExecutor.hpp"
#include "tarn/mox/future.hpp"

namespace {

using namespace std::chrono_literals;
using tarn::mox::rr::detail::ContinuationExecutor;

TEST(ContinuationExecutor, RunsWorkInOrderOnItsThread)
{
    auto executor = std::make_shared<ContinuationExecutor>();
    executor->start();
    // Neither vector needs a lock: while work runs only the executor's thread appends to them, and
    // the test reads them after stop() has joined that thread.
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 5; ++i) {
        executor->submit([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    executor->stop();  // runs what is queued first
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (auto id : threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, threads.front());
    }
}

TEST(ContinuationExecutor, ThenContinuesOnTheExecutorThread)
{
    auto executor = std::make_shared<ContinuationExecutor>();
    executor->start();
    tarn::mox::promise<int> promise;
    // The continuation is attached while the promise is still empty, so set_value() is what hands
    // it to the executor. By then f is ready and f.get() returns 41 without waiting, which gives
    // the pair (42, true).
    auto continued = promise.get_future().then(
        *executor, [executor](tarn::mox::future<int> f) { return std::make_pair(f.get() + 1, executor->onThread()); });
    promise.set_value(41);
    ASSERT_EQ(continued.wait_for(boost::chrono::seconds(5)), boost::future_status::ready);
    const auto result = continued.get();
    EXPECT_EQ(result.first, 42);
    EXPECT_TRUE(result.second);
    executor->stop();
}

TEST(ContinuationExecutor, StoppedByItsOwnWorkItFinishesWhatIsQueued)
{
    auto executor = std::make_shared<ContinuationExecutor>();
    executor->start();
    std::promise<void> later;
    // On its own thread stop() closes the queue and detaches instead of joining.
    executor->submit([executor] { executor->stop(); });
    // This races with the close, and either outcome sets the promise: queued in time, it is
    // drained by the loop; too late, submit() runs it on the test's thread.
    executor->submit([&] { later.set_value(); });
    EXPECT_EQ(later.get_future().wait_for(5s), std::future_status::ready) << "the stop from inside waited on itself";
}

TEST(ContinuationExecutor, TheLastOwnerMayLetGoOnItsThread)
{
    std::promise<void> done;
    {
        auto executor = std::make_shared<ContinuationExecutor>();
        executor->start();
        std::weak_ptr<ContinuationExecutor> weak = executor;
        // A weak pointer keeps the work from being an owner: once the block ends, the thread's own
        // pointer may be the last.
        executor->submit([weak, &done] {
            if (auto self = weak.lock()) self->stop();
            done.set_value();
        });
        // The promise is set after stop() returns, so the thread is already detached when the
        // block gives up its pointer.
        ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    }
    // Nothing left to check but that the thread ended without touching freed memory.
    std::this_thread::sleep_for(50ms);
}

TEST(ContinuationExecutor, WorkAfterStopRunsAtOnceOnTheCaller)
{
    auto executor = std::make_shared<ContinuationExecutor>();
    executor->start();
    executor->stop();
    // A default id names no thread, so the comparison holds only if the work ran before submit()
    // returned.
    std::thread::id ranOn;
    executor->submit([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    // As a continuation attached after the close, to a future already failed.
    tarn::mox::promise<int> promise;
    promise.set_exception(boost::copy_exception(std::runtime_error("Client disconnected")));
    // The future is ready, so then() submits at once and the closed executor runs the continuation
    // inside that call. What f.get() rethrows is stored in the new future and never reaches
    // runGuarded().
    auto continued = promise.get_future().then(*executor, [](tarn::mox::future<int> f) { return f.get(); });
    ASSERT_TRUE(continued.is_ready());
    EXPECT_THROW(continued.get(), std::runtime_error);
}

TEST(ContinuationExecutor, ThrowingWorkDoesNotEndTheLoop)
{
    auto executor = std::make_shared<ContinuationExecutor>();
    executor->start();
    std::promise<void> next;
    executor->submit([] { throw std::runtime_error("broken continuation"); });
    // An int is no std::exception, so this one takes the catch-all handler.
    executor->submit([] { throw 7; });
    executor->submit([&] { next.set_value(); });
    EXPECT_EQ(next.get_future().wait_for(5s), std::future_status::ready);
    executor->stop();
}

}  // namespace
