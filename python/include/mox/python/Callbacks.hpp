#pragma once
// Python callables as subscription callbacks. The engines call them on their
// own threads (or in poll); each call takes the interpreter lock, passes the
// gate that closes at interpreter exit, and never lets a Python error out:
// it is reported through sys.unraisablehook and delivery goes on.

#include "pymoxcpp/pybind.hpp"

#include <exception>
#include <memory>
#include <utility>

#include "tarn/mox/bindings/CallGate.hpp"
#include "tarn/mox/bindings/DroppedReference.hpp"
#include "tarn/mox/bindings/Release.hpp"
#include "tarn/mox/ps/DataEvent.hpp"
#include "tarn/mox/ps/Subscriber.hpp"

namespace tarn {
namespace mox {
namespace python {

// A Python callable held by native code: copies share one reference. Engines
// destroy their copies inside their own operations, where taking the
// interpreter lock could wait for a thread that waits for them: the reference
// goes back under the lock on another thread (or is left alone once the
// interpreter has shut down).
class PythonCallable {
public:
    // Refuses None and anything not callable, at subscription time.
    explicit PythonCallable(pybind11::object callable) : callable_(held(std::move(callable))) {}

    // Calls with the interpreter lock held; reports what it raises.
    template <typename... Args>
    void operator()(Args&&... args) const
    {
        const pybind11::object& callable = *callable_.get();
        try {
            callable(std::forward<Args>(args)...);
        } catch (pybind11::error_already_set& e) {
            e.discard_as_unraisable(callable);
        } catch (const std::exception& e) {
            PyErr_SetString(PyExc_RuntimeError, e.what());
            PyErr_WriteUnraisable(callable.ptr());
        }
    }

private:
    struct Release {
        void operator()(pybind11::object* callable) const
        {
            bindings::dropReference(*callable);
            delete callable;
        }
    };

    static std::shared_ptr<pybind11::object> held(pybind11::object callable)
    {
        if (callable.is_none() || !PyCallable_Check(callable.ptr())) {
            throw pybind11::type_error("The callback must be callable, not " +
                                       std::string(pybind11::str(pybind11::type::of(callable).attr("__name__"))));
        }
        return std::shared_ptr<pybind11::object>(new pybind11::object(std::move(callable)), Release());
    }

    bindings::LaterReleased<pybind11::object> callable_;
};

// The event handed to a Python callback. The engine's event lives only for the
// call: the data that Python reads is a clone, and an event that Python keeps
// after the call keeps that clone.
template <typename T>
class CallbackEvent : public ps::DataEvent<T> {
public:
    explicit CallbackEvent(const ps::DataEvent<T>& source)
        : source_(&source),
          valid_(source.hasValidData()),
          state_(source.getInstanceState()),
          event_(source.getInstanceEvent()),
          sourceTimestamp_(source.getSourceTimestamp())
    {
    }

    bool hasValidData() const override { return valid_; }
    const std::shared_ptr<T>& getData() const override
    {
        takeData();
        return data_;
    }
    ps::InstanceState getInstanceState() const override { return state_; }
    ps::InstanceEvent getInstanceEvent() const override { return event_; }
    double getSourceTimestamp() const override { return sourceTimestamp_; }

    // The call is over; `kept`: Python still holds this event.
    void endCall(bool kept)
    {
        if (kept) takeData();
        source_ = nullptr;
    }

private:
    void takeData() const
    {
        if (source_ == nullptr || taken_) return;
        if (const auto& data = source_->getData()) data_ = std::shared_ptr<T>(data->clone());
        taken_ = true;
    }

    const ps::DataEvent<T>* source_;
    const bool valid_;
    const ps::InstanceState state_;
    const ps::InstanceEvent event_;
    const double sourceTimestamp_;
    mutable bool taken_ = false;
    mutable std::shared_ptr<T> data_;
};

// Runs one call into Python from a middleware thread, or nothing once the
// gate has closed. The thread is marked as inside such a call throughout, so
// that native objects that Python lets go of meanwhile are not closed here.
template <typename F>
void callIntoPython(F&& call)
{
    bindings::CallGate::Pass pass;
    if (!pass) return;
    bindings::MiddlewareCallScope scope;
    pybind11::gil_scoped_acquire lock;
    call();
}

// Listener and notifier of the subscribe family. They hold the subscriber that
// Python subscribed with and pass that one, whatever the engine passes; the
// subscription, or the subscriber's close, ends them. The engine destroys them
// inside its own operations, where the subscriber's end must not run: their
// hold on it is let go on another thread.
template <typename T>
class PythonListener {
public:
    PythonListener(std::shared_ptr<ps::Subscriber<T>> subscriber, PythonCallable callable)
        : subscriber_(std::move(subscriber)), callable_(std::move(callable))
    {
    }

    void operator()(ps::Subscriber<T>&, const ps::DataEvent<T>& event) const
    {
        callIntoPython([&] {
            auto passed = std::make_shared<CallbackEvent<T>>(event);
            {
                pybind11::object subscriber = pybind11::cast(subscriber_.get());
                pybind11::object pyEvent = pybind11::cast(std::shared_ptr<ps::DataEvent<T>>(passed));
                callable_(subscriber, pyEvent);
            }
            passed->endCall(passed.use_count() > 1);
        });
    }

private:
    bindings::LaterReleased<ps::Subscriber<T>> subscriber_;
    PythonCallable callable_;
};

template <typename T>
class PythonNotifier {
public:
    PythonNotifier(std::shared_ptr<ps::Subscriber<T>> subscriber, PythonCallable callable)
        : subscriber_(std::move(subscriber)), callable_(std::move(callable))
    {
    }

    void operator()(ps::Subscriber<T>&) const
    {
        callIntoPython([&] { callable_(pybind11::cast(subscriber_.get())); });
    }

private:
    bindings::LaterReleased<ps::Subscriber<T>> subscriber_;
    PythonCallable callable_;
};

}  // namespace python
}  // namespace mox
}  // namespace tarn
