#pragma once
// Calls from the middleware's threads into the Python interpreter pass this
// gate. At interpreter exit pymoxcpp closes it: after that no such call enters
// Python, which could no longer take the interpreter lock safely.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tarn {
namespace mox {
namespace bindings {

class CallGate {
public:
    static CallGate& instance();

    // Holds the gate open for one call; test it before using the interpreter.
    class Pass {
    public:
        Pass();
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        explicit operator bool() const { return entered_; }

    private:
        bool entered_;
    };

    // Refuses new calls and waits for those in flight; call it without the
    // interpreter lock, which they may be waiting for.
    void close();
    bool isOpen();

private:
    bool enter();
    void leave();

    std::mutex mutex_;
    std::condition_variable idle_;
    bool open_ = true;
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
