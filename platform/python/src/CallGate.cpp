#include "tarn/mox/bindings/CallGate.hpp"

namespace tarn {
namespace mox {
namespace bindings {

namespace {
thread_local int middlewareCallDepth = 0;
thread_local int passesHeld = 0;  // by this thread
}  // namespace

CallGate& CallGate::instance()
{
    static auto* gate = new CallGate();  // threads of the middleware may outlive static destruction
    return *gate;
}

CallGate::Pass::Pass(Entry entry) : entered_(CallGate::instance().enter(entry)) {}

CallGate::Pass::~Pass()
{
    if (entered_) CallGate::instance().leave();
}

bool CallGate::enter(Entry entry)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) {
        // A thread inside a pass is part of a call that close() waits for;
        // the closing thread is the one that finalises the interpreter.
        const bool mayResume = passesHeld > 0 || closer_ == std::this_thread::get_id();
        if (entry != Entry::resume || !mayResume) return false;
    }
    ++inFlight_;
    ++passesHeld;
    return true;
}

void CallGate::leave()
{
    --passesHeld;
    std::lock_guard<std::mutex> lock(mutex_);
    if (--inFlight_ == 0) idle_.notify_all();
}

void CallGate::close()
{
    std::unique_lock<std::mutex> lock(mutex_);
    open_ = false;
    closer_ = std::this_thread::get_id();
    idle_.wait(lock, [this] { return inFlight_ == 0; });
}

bool CallGate::isOpen()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

MiddlewareCallScope::MiddlewareCallScope()
{
    ++middlewareCallDepth;
}

MiddlewareCallScope::~MiddlewareCallScope()
{
    --middlewareCallDepth;
}

bool MiddlewareCallScope::active()
{
    return middlewareCallDepth > 0;
}

}  // namespace bindings
}  // namespace mox
}  // namespace tarn
