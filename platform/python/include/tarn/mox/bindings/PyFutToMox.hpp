#pragma once
// A Python future (any object with add_done_callback whose result() gives the
// value once done) as the middleware's future. Called with the interpreter
// lock held.

#include "pymoxcpp/pybind.hpp"

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "tarn/mox/future.hpp"

namespace tarn {
namespace mox {
namespace bindings {

// Raises pybind11's error (an AttributeError) when `pyFuture` has no
// add_done_callback. The returned future completes when Python calls the
// done-callback: with the result, or with a std::runtime_error holding the
// text of what result() raised or of a result that is not a T; with boost's
// broken promise when Python drops the callback uncalled. Python errors cross
// as their text: nothing of the interpreter reaches the threads that wait.
template <typename T>
future<T> pyFutToMox(const pybind11::object& pyFuture)
{
    pybind11::object addDoneCallback = pyFuture.attr("add_done_callback");
    auto shared = std::make_shared<promise<T>>();
    future<T> result = shared->get_future();
    addDoneCallback(pybind11::cpp_function([shared](const pybind11::object& done) {
        T value;
        std::string failure;
        bool failed = false;
        try {
            value = done.attr("result")().template cast<T>();
        } catch (pybind11::error_already_set& e) {
            failed = true;
            failure = e.what();
        } catch (const std::exception& e) {
            failed = true;
            failure = e.what();
        }
        // A second completion raises boost's promise_already_satisfied into Python.
        if (failed) {
            shared->set_exception(boost::copy_exception(std::runtime_error(failure)));
        } else {
            shared->set_value(std::move(value));
        }
    }));
    return result;
}

}  // namespace bindings
}  // namespace mox
}  // namespace tarn
