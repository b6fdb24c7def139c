/*
 * Passes tasks to the poll thread through a locked vector and an eventfd. post() appends under the
 * lock and then wakes the reader; runPending() takes the whole list in one swap and runs it
 * unlocked, so a task may itself post: that one waits for the next call.
 */
#include "TaskQueue.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <log4cplus/loggingmacros.h>

namespace tarn {
namespace mox {
namespace wqlmox {

namespace {
int newEventFd()
{
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    return fd;
}
}  // namespace

TaskQueue::TaskQueue() : fd_(newEventFd()), logger_(log4cplus::Logger::getInstance("qar.mox.wql.middleware")) {}

TaskQueue::~TaskQueue()
{
    ::close(fd_);
}

void TaskQueue::post(Task task)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake();
}

void TaskQueue::wake()
{
    const std::uint64_t one = 1;
    // A full counter already means "wake up": nothing is lost when this fails.
    [[maybe_unused]] auto written = ::write(fd_, &one, sizeof one);
}

void TaskQueue::runPending(const std::atomic<bool>& stopping)
{
    std::uint64_t count;
    // Reset before the swap: a task posted in between leaves the counter set and costs at most an
    // idle round, where the reverse order could lose its wake-up.
    [[maybe_unused]] auto read = ::read(fd_, &count, sizeof count);
    std::vector<Task> tasks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks.swap(tasks_);
    }
    for (auto& task : tasks) {
        if (stopping) return;
        try {
            task();
        } catch (const std::exception& e) {
            LOG4CPLUS_ERROR(logger_, "Middleware task failed: " << e.what());
        }
    }
}

void TaskQueue::clear()
{
    // Declared before the lock, so the tasks are destroyed after it is released and their
    // destructors may post.
    std::vector<Task> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(tasks_);
}

}  // namespace wqlmox
}  // namespace mox
}  // namespace tarn
