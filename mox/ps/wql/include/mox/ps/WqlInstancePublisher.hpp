/*
 * Publishes samples of one instance by passing them to the parent publisher. Creating and
 * publishing run one at a time under a mutex and first check the closed flag, which nothing
 * resets. The shared pointer to the parent keeps it alive until this object has signed off from
 * it.
 */
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "mox/MoxException.hpp"
#include "tarn/mox/ps/InstancePublisher.hpp"

namespace tarn {
namespace mox {
namespace ps {

template <typename T, typename ST>
class WqlPublisher;

// Publishes through its parent, which it keeps alive; closed for good when the
// parent closes.
template <typename T, typename ST>
class WqlInstancePublisher : public InstancePublisher<T> {
public:
    explicit WqlInstancePublisher(std::shared_ptr<WqlPublisher<T, ST>> parent)
        : parent_(std::move(parent)), logger_(log4cplus::Logger::getInstance("qar.mox.wql.publisher"))
    {
    }

    ~WqlInstancePublisher() override
    {
        closed_ = true;
        // The parent is told by raw pointer, while parent_ still holds it, so that it can drop its
        // record of this object.
        parent_->forgetInstancePublisher(this);
    }

    void setInstance(const ST& instance) { instance_.copy(instance); }

    std::shared_ptr<T> createDataEntity() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        checkOpen();
        // Each caller gets its own clone, so changing it leaves the stored instance as it was.
        return std::shared_ptr<T>(instance_.clone());
    }

    std::shared_ptr<Mox> getMox() const override { return parent_->getMox(); }

    void publish(const T& data, const std::chrono::milliseconds& timeout) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        checkOpen();
        // The null pointer stands for no source time; the overload below passes the address of its
        // own.
        parent_->internalPublish(nullptr, data, timeout);
    }

    void publish(double sourceTime, const T& data, const std::chrono::milliseconds& timeout) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        checkOpen();
        parent_->internalPublish(&sourceTime, data, timeout);
    }

    void close() override { closed_ = true; }

private:
    void checkOpen()
    {
        if (closed_) {
            static const char* const text = "InstanceWqlPublisher closed";
            LOG4CPLUS_ERROR(logger_, text);
            throw IllegalStateException(text);
        }
    }

    const std::shared_ptr<WqlPublisher<T, ST>> parent_;
    log4cplus::Logger logger_;
    // Atomic because close sets it without the mutex, and so does not wait for a publish in
    // progress.
    std::atomic<bool> closed_{false};
    std::mutex mutex_;
    ST instance_;
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
