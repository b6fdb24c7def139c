#include "tarn/mox/bindings/Release.hpp"

#include <exception>
#include <iostream>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "tarn/mox/bindings/CallGate.hpp"
#include "tarn/mox/bindings/ReleasedLock.hpp"

namespace tarn {
namespace mox {
namespace bindings {

namespace {

// One thread that drops what it is handed, in order.
class Releaser {
public:
    Releaser()
    {
        std::thread([this] { run(); }).detach();
    }

    void push(std::shared_ptr<const void> object)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(object));
        }
        ready_.notify_one();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return !queue_.empty(); });
            auto object = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            object.reset();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::shared_ptr<const void>> queue_;
};

}  // namespace

void releaseLater(std::shared_ptr<const void> object)
{
    static auto* releaser = new Releaser();  // its thread runs until the process ends
    releaser->push(std::move(object));
}

void runReleased(std::function<void()> work)
{
    if (MiddlewareCallScope::active()) {
        // Whatever `work` waits for may be the call this thread is inside.
        std::thread([work = std::move(work)] {
            try {
                work();
            } catch (const std::exception& e) {
                std::cerr << "Closing a middleware entity failed: " << e.what() << std::endl;
            } catch (...) {
                std::cerr << "Closing a middleware entity failed" << std::endl;
            }
        }).detach();
        return;
    }
    ReleasedLock released;
    work();
}

}  // namespace bindings
}  // namespace mox
}  // namespace tarn
