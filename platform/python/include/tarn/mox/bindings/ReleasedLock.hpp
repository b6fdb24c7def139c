#pragma once
// The interpreter lock released for a scope: around every call that waits for
// the middleware, in place of pybind11's gil_scoped_release (also as a
// call_guard).
//
// Taking the lock back passes the CallGate. Once the gate has closed at
// interpreter exit, the thread is parked for good instead, as newer CPython
// does with its own threads: CPython 3.11 ends a thread that takes the lock
// during finalisation with pthread_exit, whose unwinding through this
// destructor (noexcept) would abort the process. A scope holds no lock of the
// middleware when it ends, so a parked thread keeps nothing from the exit.

#include <Python.h>

namespace tarn {
namespace mox {
namespace bindings {

class ReleasedLock {
public:
    // Releases the lock if this thread holds it; else does nothing.
    ReleasedLock();
    ~ReleasedLock();
    ReleasedLock(const ReleasedLock&) = delete;
    ReleasedLock& operator=(const ReleasedLock&) = delete;

private:
    PyThreadState* state_;
};

}  // namespace bindings
}  // namespace mox
}  // namespace tarn
