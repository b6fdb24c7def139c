#pragma once
// Bounded waits for tests whose failure would be a hang: a step that has not
// ended within a few seconds fails the test with a message saying what hung,
// instead of leaving it to the test runner's time-out.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace tarn {
namespace mox {
namespace testing {

// Ends the test process, with `what` on stderr, when the scope it guards has
// not been left within `limit`. A hung thread cannot be stopped and may still
// use the test's objects, so ending the process is the only bounded way out.
class HangGuard {
public:
    HangGuard(std::chrono::milliseconds limit, std::string what)
        : what_(std::move(what)), watchdog_([this, limit] { watch(limit); })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            left_ = true;
        }
        changed_.notify_all();
        watchdog_.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    void watch(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_for(lock, limit, [this] { return left_; })) return;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::fflush(stdout);
        std::fprintf(stderr, "\n%s.%s: HUNG: not done after %lld ms: %s\n", test ? test->test_suite_name() : "?",
                     test ? test->name() : "?", static_cast<long long>(limit.count()), what_.c_str());
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }

    const std::string what_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool left_ = false;
    std::thread watchdog_;  // last: it uses the members above
};

// Polls `condition` until it holds or `timeout` has passed; true when it held.
// For effects that another thread makes visible a moment after the one the
// test waited for (a log line written after a reply was sent, ...).
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(3000))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// Runs `step`, ending the process with `what` if it takes longer than `limit`.
template <class Step>
void within(std::chrono::milliseconds limit, const std::string& what, Step&& step)
{
    HangGuard guard(limit, what);
    std::forward<Step>(step)();
}

// Joins `thread`, ending the process with `what` if it has not ended within `limit`.
inline void joinWithin(std::thread& thread, std::chrono::milliseconds limit, const std::string& what)
{
    within(limit, what, [&] { thread.join(); });
}

// A call expected to block, run on a thread of its own: the test can see that
// it is still waiting, then end it and check how it ended.
template <class R>
class BlockingCall {
public:
    explicit BlockingCall(std::function<R()> call)
    {
        std::packaged_task<R()> task(std::move(call));
        result_ = task.get_future();
        thread_ = std::thread(std::move(task));
    }
    ~BlockingCall()
    {
        if (thread_.joinable()) joinWithin(thread_, std::chrono::seconds(5), "a blocking call never ended");
    }
    BlockingCall(const BlockingCall&) = delete;
    BlockingCall& operator=(const BlockingCall&) = delete;

    // True when the call is still running after `period`.
    bool stillWaitingAfter(std::chrono::milliseconds period)
    {
        return result_.wait_for(period) == std::future_status::timeout;
    }

    // The call's result, or its exception, once it has ended; the process ends
    // with `what` if that takes longer than `limit`.
    R get(std::chrono::milliseconds limit, const std::string& what)
    {
        joinWithin(thread_, limit, what);
        return result_.get();
    }

    // For a call that by design never returns (a sleep of the maximal time):
    // its thread sleeps on until the process ends. The call must not touch
    // anything once the test has ended.
    void abandon() { thread_.detach(); }

private:
    std::future<R> result_;
    std::thread thread_;
};

// Reaps a child process: waits at most `limit` for it to end, then kills it.
// True, with its wait status, when it ended by itself.
inline bool reapWithin(pid_t child, std::chrono::milliseconds limit, int& status)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) return true;
        if (done < 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return false;
}

}  // namespace testing
}  // namespace mox
}  // namespace tarn
