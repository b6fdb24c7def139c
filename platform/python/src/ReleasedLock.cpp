/*
 * Gives up the interpreter lock and keeps the thread state, which the destructor restores if the
 * gate lets it.
 */
#include "tarn/mox/bindings/ReleasedLock.hpp"

#include <unistd.h>

#include "tarn/mox/bindings/CallGate.hpp"

namespace tarn {
namespace mox {
namespace bindings {

namespace {

[[noreturn]] void parkForGood()
{
    for (;;) pause();
}

}  // namespace

ReleasedLock::ReleasedLock() : state_(Py_IsInitialized() && PyGILState_Check() ? PyEval_SaveThread() : nullptr) {}

ReleasedLock::~ReleasedLock()
{
    if (state_ == nullptr) return;
    // Lives until the restore is done, so close() also waits for a thread still queuing for the
    // lock.
    CallGate::Pass pass(CallGate::Entry::resume);
    if (!pass) parkForGood();
    PyEval_RestoreThread(state_);
}

}  // namespace bindings
}  // namespace mox
}  // namespace tarn
