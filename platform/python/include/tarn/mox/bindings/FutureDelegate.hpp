#pragma once
// Futures of the middleware as Python sees them: a command's result
// (FutureDelegate<std::string, std::string>) and a connection request
// (FutureDelegate<void, void>). A delegate owns a reference to the shared
// state of the future it wraps and nothing else of the client.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "tarn/mox/future.hpp"

namespace tarn {
namespace mox {
namespace bindings {

class FutureBaseDelegate {
public:
    virtual bool valid() const = 0;
    // Blocks until ready; a stored exception is not thrown here.
    virtual void wait() const = 0;
    virtual boost::future_status wait_for(const std::chrono::milliseconds& timeout) const = 0;
    virtual ~FutureBaseDelegate();

    // Calls `ready` once the future is ready: at once when it already is,
    // else on the thread that makes it ready (so that an event loop can be
    // woken instead of a thread blocking in wait).
    void whenReady(std::function<void()> ready);

protected:
    FutureBaseDelegate();
    FutureBaseDelegate(FutureBaseDelegate&&) noexcept = default;

    // What whenReady waits for; the wrapped future passes through it.
    class Readiness {
    public:
        void add(std::function<void()> ready);
        void fire();

    private:
        std::mutex mutex_;
        bool fired_ = false;
        std::vector<std::function<void()>> waiting_;
    };

    std::shared_ptr<Readiness> readiness_;
};

template <typename R, typename T>
class FutureDelegate : public virtual FutureBaseDelegate {
public:
    explicit FutureDelegate(future<T> wrapped) : future_(announcing(std::move(wrapped), readiness_)) {}
    FutureDelegate(FutureDelegate&& other) noexcept
        : FutureBaseDelegate(std::move(other)), future_(std::move(other.future_))
    {
    }

    bool valid() const override { return future_.valid(); }
    void wait() const override
    {
        if (!future_.valid()) boost::throw_exception(boost::future_uninitialized());
        future_.wait();
    }
    boost::future_status wait_for(const std::chrono::milliseconds& timeout) const override
    {
        if (!future_.valid()) boost::throw_exception(boost::future_uninitialized());
        return future_.wait_until(boost::chrono::steady_clock::now() + boost::chrono::milliseconds(timeout.count()));
    }

    // The result, or the stored exception rethrown with its kind; once.
    R get() { return future_.get(); }

private:
    // The future of `wrapped`'s outcome, unchanged, that fires `readiness`
    // when `wrapped` is ready. Boost rethrows a stored exception with its
    // kind (the middleware stores them so), and keeps that kind when the
    // continuation passes it on.
    static future<T> announcing(future<T> wrapped, std::shared_ptr<Readiness> readiness)
    {
        return wrapped.then(boost::launch::sync, [readiness](future<T> done) -> T {
            readiness->fire();
            return done.get();
        });
    }

    mutable future<T> future_;
};

}  // namespace bindings
}  // namespace mox
}  // namespace tarn
