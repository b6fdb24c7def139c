#pragma once
// Work that other threads hand to the poll thread. The queue owns the eventfd
// that the poll thread waits on, so that a task posted while it sleeps wakes it.

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include <log4cplus/logger.h>

namespace tarn {
namespace mox {
namespace wqlmox {

class TaskQueue {
public:
    using Task = std::function<void()>;

    // Throws std::system_error when no eventfd can be had.
    TaskQueue();
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Readable while tasks wait, and after wake().
    int fd() const { return fd_; }

    // Any thread; never blocks.
    void post(Task task);
    void wake();

    // Poll thread: runs the tasks posted so far, in order. Once `stopping` is
    // set the rest are dropped unrun.
    void runPending(const std::atomic<bool>& stopping);

    // Drops the tasks that never ran, and what they hold.
    void clear();

private:
    const int fd_;
    std::mutex mutex_;
    std::vector<Task> tasks_;
    log4cplus::Logger logger_;
};

}  // namespace wqlmox
}  // namespace mox
}  // namespace tarn
