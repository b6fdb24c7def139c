#pragma once
// Holds the middleware's poll thread inside an event handler or callback, so
// that a test can see what waits for it and what does not.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace wqltest {

class PollThreadGate {
public:
    // On the poll thread: blocks until release(), at most `limit`. Once
    // released it holds nothing more.
    void hold(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, limit, [&] { return released_; });
        left_ = true;
    }

    bool waitEntered(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return entered_; });
    }

    // True while the poll thread is held.
    bool holding()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return entered_ && !left_;
    }

    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool left_ = false;
    bool released_ = false;
};

}  // namespace wqltest
