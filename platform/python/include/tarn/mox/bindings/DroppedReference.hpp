#pragma once
// Letting go of a Python reference on any thread, whether or not it holds the
// interpreter lock, also while the interpreter exits.

#include "pymoxcpp/pybind.hpp"

#include "tarn/mox/bindings/CallGate.hpp"

namespace tarn {
namespace mox {
namespace bindings {

// Empties `object`: its reference goes at once on a thread that holds the
// interpreter lock, else with the lock taken for it through the CallGate.
// Once the gate has closed at interpreter exit the reference is left instead:
// the interpreter is gone or going.
inline void dropReference(pybind11::object& object)
{
    if (Py_IsInitialized() && PyGILState_Check()) {
        object = pybind11::object();
        return;
    }
    CallGate::Pass pass;
    if (pass) {
        pybind11::gil_scoped_acquire lock;
        object = pybind11::object();
    } else {
        object.release();
    }
}

}  // namespace bindings
}  // namespace mox
}  // namespace tarn
