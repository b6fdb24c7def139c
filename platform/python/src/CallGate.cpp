#include "tarn/mox/bindings/CallGate.hpp"

namespace tarn {
namespace mox {
namespace bindings {

namespace {
thread_local int middlewareCallDepth = 0;
}  // namespace

CallGate& CallGate::instance()
{
    static auto* gate = new CallGate();  // threads of the middleware may outlive static destruction
    return *gate;
}

CallGate::Pass::Pass() : entered_(CallGate::instance().enter()) {}

CallGate::Pass::~Pass()
{
    if (entered_) CallGate::instance().leave();
}

bool CallGate::enter()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return false;
    ++inFlight_;
    return true;
}

void CallGate::leave()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (--inFlight_ == 0) idle_.notify_all();
}

void CallGate::close()
{
    std::unique_lock<std::mutex> lock(mutex_);
    open_ = false;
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
