#pragma once
// Initialisation of an interface module: the interpreter check, the shared
// pybind11 state, the top-level module, and the body; a failure of the body
// becomes ImportError ("initialization failed" raised from a pending Python
// error, or the native exception's message).

#include "pymoxcpp/pybind.hpp"

#include <initializer_list>

#include "mox/python/VersionGate.hpp"

namespace tarn {
namespace mox {
namespace python {

// Imports the modules whose classes the module's methods take and return; the
// module objects are not kept. A failed import stops at once.
inline void importForRegistrations(std::initializer_list<const char*> names)
{
    for (const char* name : names) pybind11::module_::import(name);
}

}  // namespace python
}  // namespace mox
}  // namespace tarn

#define MOX_PYTHON_STRINGIFY_(x) #x
#define MOX_PYTHON_STRINGIFY(x) MOX_PYTHON_STRINGIFY_(x)
#define MOX_PYTHON_COMPILED_VERSION MOX_PYTHON_STRINGIFY(PY_MAJOR_VERSION) "." MOX_PYTHON_STRINGIFY(PY_MINOR_VERSION)

// PyInit_<name> calling `void pybind11_init_<name>(pybind11::module_&)`.
#define MOX_PYTHON_MODULE(name) \
    static void pybind11_init_##name(pybind11::module_&); \
    extern "C" PYBIND11_EXPORT PyObject* PyInit_##name() \
    { \
        if (!tarn::mox::python::interpreterMatches(MOX_PYTHON_COMPILED_VERSION, Py_GetVersion())) { \
            PyErr_Format(PyExc_ImportError, \
                         "Python version mismatch: module was compiled for Python %s, but the interpreter " \
                         "version is incompatible: %s.", \
                         MOX_PYTHON_COMPILED_VERSION, Py_GetVersion()); \
            return nullptr; \
        } \
        pybind11::detail::get_internals(); \
        static pybind11::module_::module_def definition; \
        auto m = pybind11::module_::create_extension_module(#name, nullptr, &definition); \
        try { \
            pybind11_init_##name(m); \
            return m.ptr(); \
        } \
        PYBIND11_CATCH_INIT_EXCEPTIONS \
    }
