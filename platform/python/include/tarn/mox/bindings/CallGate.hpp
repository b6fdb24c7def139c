#pragma once
// Whatever takes the interpreter lock from native code passes this gate: the
// middleware's threads calling into Python, and threads taking the lock back
// after a call that released it (ReleasedLock). At interpreter exit pymoxcpp
// closes it, before finalisation begins: after that no thread may take the
// lock, since CPython 3.11 ends a thread that does during finalisation.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace tarn {
namespace mox {
namespace bindings {

class CallGate {
public:
    static CallGate& instance();

    // Who enters Python through the gate.
    enum class Entry {
        call,    // a call from a middleware thread: refused once the gate has closed
        resume,  // a thread taking the lock back after releasing it: refused once the gate
                 // has closed, unless the thread is inside a pass or closed the gate
    };

    // Holds the gate open for one entry; test it before using the interpreter.
    class Pass {
    public:
        explicit Pass(Entry entry = Entry::call);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        explicit operator bool() const { return entered_; }

    private:
        bool entered_;
    };

    // Refuses new entries and waits for those in flight; call it without the
    // interpreter lock, which they may be waiting for.
    void close();
    bool isOpen();

private:
    bool enter(Entry entry);
    void leave();

    std::mutex mutex_;
    std::condition_variable idle_;
    bool open_ = true;
    std::thread::id closer_;
    std::size_t inFlight_ = 0;
};

// Marks the current thread as running a call from the middleware into Python
// (a subscription callback), for as long as the scope lives.
class MiddlewareCallScope {
public:
    MiddlewareCallScope();
    ~MiddlewareCallScope();
    MiddlewareCallScope(const MiddlewareCallScope&) = delete;
    MiddlewareCallScope& operator=(const MiddlewareCallScope&) = delete;

    static bool active();
};

}  // namespace bindings
}  // namespace mox
}  // namespace tarn
