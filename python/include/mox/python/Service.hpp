#pragma once
// Command services implemented in Python, written once for every service:
// the generated adapters implement a service interface by calling the Python
// object's method of each command's name, here, and registerService hands an
// adapter to a middleware server.
//
// The server calls the adapters on its own threads: each call takes the
// interpreter lock for the Python call, the conversion of its result and the
// translation of its errors, and for nothing else.

#include "pymoxcpp/pybind.hpp"

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "mox/MoxException.hpp"
#include "tarn/mox/MoxTypeTraits.hpp"
#include "tarn/mox/bindings/CallGate.hpp"
#include "tarn/mox/bindings/DroppedReference.hpp"
#include "tarn/mox/bindings/MoxPythonExceptionObject.hpp"
#include "tarn/mox/bindings/PyFutToMox.hpp"
#include "tarn/mox/bindings/ReleasedLock.hpp"
#include "tarn/mox/future.hpp"
#include "tarn/mox/rr/RrEntity.hpp"
#include "tarn/mox/rr/Server.hpp"

namespace tarn {
namespace mox {
namespace python {

// The Python implementation object, held by one strong reference for as long
// as its adapter lives; the reference goes back with the interpreter lock
// held, taken for it when the adapter ends on a thread without it.
class PythonImplementation {
public:
    explicit PythonImplementation(pybind11::object implementation) : object_(std::move(implementation)) {}
    PythonImplementation(const PythonImplementation&) = delete;
    PythonImplementation& operator=(const PythonImplementation&) = delete;
    ~PythonImplementation() { bindings::dropReference(object_); }

    // With the interpreter lock held.
    const pybind11::object& object() const { return object_; }

private:
    pybind11::object object_;
};

// The native exception that a Python error raised by a command stands for:
// the one that its `_cpp_exception_factory` throws, else a
// tarn::mox::MoxException (a std::runtime_error) with pybind11's text of the
// error: the server's synchronous wrapper passes on the text of middleware
// exceptions only. Called with the interpreter lock held.
[[noreturn]] inline void throwTranslated(pybind11::error_already_set& error)
{
    namespace py = pybind11;
    py::object raised = error.value();
    if (py::hasattr(raised, "_cpp_exception_factory")) {
        std::unique_ptr<bindings::MoxPythonExceptionObjectPtr> native;
        try {
            py::list args;
            if (py::hasattr(raised, "args")) {
                for (py::handle arg : raised.attr("args")) args.append(arg);
            }
            // By move: the object must be the factory's own, referenced nowhere else.
            native = std::make_unique<bindings::MoxPythonExceptionObjectPtr>(
                py::cast<bindings::MoxPythonExceptionObjectPtr>(raised.attr("_cpp_exception_factory")(args)));
        } catch (py::error_already_set& e) {
            throw_exception(MoxException(e.what()));  // the factory raised
        } catch (const py::cast_error& e) {
            throw_exception(MoxException(e.what()));  // the factory made something else
        }
        if (native->get() != nullptr) native->get()->throwNative();
        throw_exception(MoxException("Python implementation exception handler - unknown error"));
    }
    throw_exception(MoxException(error.what()));
}

// Runs `body` with the interpreter lock on a server thread; a Python error
// leaves as its native exception.
template <typename F>
auto withPython(F&& body) -> decltype(body())
{
    bindings::CallGate::Pass pass;
    if (!pass) throw_exception(std::runtime_error("The Python interpreter has shut down"));
    bindings::MiddlewareCallScope scope;  // Python objects let go meanwhile are not closed on this thread
    pybind11::gil_scoped_acquire lock;
    try {
        return body();
    } catch (pybind11::error_already_set& error) {
        throwTranslated(error);
    }
}

// A set-point argument as Python receives it: a clone, which the service may
// keep after the command (the server's argument lives only for the call).
template <typename T>
std::shared_ptr<T> handedToPython(const std::shared_ptr<T>& argument)
{
    return argument ? std::shared_ptr<T>(argument->clone()) : nullptr;
}
template <typename V>
V handedToPython(V argument)
{
    return argument;
}

// One command of a synchronous Python service: the method's result as a
// string. A result that is not one fails the command with pybind11's
// conversion text, as a middleware exception for the same reason.
template <typename... Args>
std::string callSync(const PythonImplementation& implementation, const char* command, Args&&... args)
{
    return withPython([&] {
        pybind11::object result = implementation.object().attr(command)(std::forward<Args>(args)...);
        try {
            return result.cast<std::string>();
        } catch (const pybind11::cast_error& e) {
            throw_exception(MoxException(e.what()));
        }
    });
}

// One command of an asynchronous Python service: the future of the Python
// future that the method returns. Whatever fails before that future exists
// (the method raises, or returns no future) fails the returned future, so
// that the server answers the request instead of dropping it.
template <typename... Args>
future<std::string> callAsync(const PythonImplementation& implementation, const char* command, Args&&... args)
{
    try {
        return withPython([&] {
            pybind11::object result = implementation.object().attr(command)(std::forward<Args>(args)...);
            return bindings::pyFutToMox<std::string>(result);
        });
    } catch (const boost::exception&) {
        return boost::make_exceptional_future<std::string>(boost::current_exception());  // its own kind
    } catch (const std::exception& e) {
        return boost::make_exceptional_future<std::string>(boost::copy_exception(std::runtime_error(e.what())));
    } catch (...) {
        return boost::make_exceptional_future<std::string>(boost::copy_exception(std::runtime_error("Unknown")));
    }
}

// registerService of one service submodule: the adapter of `implementation`
// goes to the server, which alone keeps it (and so the Python object). The
// interpreter lock is released while the server registers it.
template <typename Adapter, typename Service, bool B>
void defineRegisterService(pybind11::module_& m)
{
    m.def(
        "registerService",
        [](rr::Server& server, const std::string& name, pybind11::object implementation) {
            std::shared_ptr<rr::RrEntity> adapter = std::make_shared<Adapter>(std::move(implementation));
            bindings::ReleasedLock released;
            server.registerService(name, adapter, MoxTypeTraits<Service, B>::libraryName,
                                   MoxTypeTraits<Service, B>::name);
        },
        "Internal registration of the service");
}

}  // namespace python
}  // namespace mox
}  // namespace tarn
