#pragma once
// Letting go of native objects from Python without deadlocks.
//
// Closing a publisher, subscriber or subscription may wait for the engine's
// mutexes while one of the middleware's threads holds them and waits for the
// interpreter lock to call into Python: such work runs with the lock released.
// Run on a thread that is itself inside a call from the middleware into Python,
// it would wait for that very call: it moves to a thread of its own then.

#include <functional>
#include <memory>

namespace tarn {
namespace mox {
namespace bindings {

// Runs `work` without the interpreter lock: here, releasing the lock if this
// thread holds it, or on a new thread when this thread is inside a middleware
// call into Python.
void runReleased(std::function<void()> work);

// Drops `object` on a thread of its own: for references held by what an engine
// destroys inside its own operations (a subscription's callback), where the
// object's end must not run.
void releaseLater(std::shared_ptr<const void> object);

// A shared owner whose copies each let go through releaseLater.
template <typename T>
class LaterReleased {
public:
    explicit LaterReleased(std::shared_ptr<T> object) : object_(std::move(object)) {}
    LaterReleased(const LaterReleased&) = default;
    LaterReleased(LaterReleased&&) noexcept = default;
    LaterReleased& operator=(const LaterReleased&) = delete;
    LaterReleased& operator=(LaterReleased&&) = delete;
    ~LaterReleased()
    {
        if (object_) releaseLater(std::move(object_));
    }

    const std::shared_ptr<T>& get() const { return object_; }

private:
    std::shared_ptr<T> object_;
};

// Deleter of native objects whose destruction may wait for the middleware.
template <typename T>
struct ReleasingDeleter {
    void operator()(T* object) const
    {
        runReleased([object] { delete object; });
    }
};

// A shared owner of `object` whose deletion goes through runReleased.
template <typename T>
std::shared_ptr<T> releasingOwner(std::unique_ptr<T> object)
{
    return std::shared_ptr<T>(object.release(), ReleasingDeleter<T>());
}

}  // namespace bindings
}  // namespace mox
}  // namespace tarn
