// The request/reply classes of pymoxcpp: the QoS of clients, the registration
// of a connection listener, the base of every client delegate, and the futures
// of command results and connection requests.

#include "pymoxcpp/RequestReply.hpp"

#include <pybind11/eval.h>
#include <pybind11/stl_bind.h>

#include <memory>
#include <string>

#include "tarn/mox/bindings/CallGate.hpp"
#include "tarn/mox/bindings/DroppedReference.hpp"
#include "tarn/mox/bindings/FutureDelegate.hpp"
#include "tarn/mox/bindings/MoxPythonExceptionObject.hpp"
#include "tarn/mox/bindings/Release.hpp"
#include "tarn/mox/bindings/ReleasedLock.hpp"
#include "tarn/mox/bindings/rr/ClientRrEntityBaseDelegate.hpp"
#include "tarn/mox/rr/RrEntity.hpp"
#include "tarn/mox/rr/qos/ReplyTime.hpp"

namespace py = pybind11;
namespace mox = tarn::mox;

namespace pymoxcpp {

namespace {

using mox::bindings::FutureBaseDelegate;
using mox::bindings::FutureDelegate;
using Release = py::call_guard<mox::bindings::ReleasedLock>;

// A Python callable that a middleware thread calls and drops: both pass the
// gate that closes at interpreter exit, and take the interpreter lock.
class ThreadCallable {
public:
    // Copies of a ThreadCallable share one py::object through the shared_ptr, so copying it, as
    // std::function may, touches no Python reference count and needs no interpreter lock. The last
    // copy to go runs drop(), on whichever thread that happens.
    explicit ThreadCallable(py::object callable)
        : callable_(new py::object(std::move(callable)), [](py::object* held) { drop(held); })
    {
    }

    void operator()() const
    {
        // The order of these locals matters: they end in reverse, so the interpreter lock is given
        // back before the pass is. CallGate::close() therefore stops waiting only when this thread
        // has left Python.
        mox::bindings::CallGate::Pass pass;
        if (!pass) return;
        // Marks the thread as inside a middleware call, so that runReleased(), if the callable
        // reaches it, hands its work to another thread instead of waiting here for the very call
        // it is in.
        mox::bindings::MiddlewareCallScope scope;
        py::gil_scoped_acquire lock;
        try {
            (*callable_)();
        } catch (py::error_already_set& e) {
            // A Python error has no caller to go to on this thread; it is reported as unraisable,
            // with the callable as context.
            e.discard_as_unraisable(*callable_);
        }
    }

private:
    static void drop(py::object* held)
    {
        // Must come before the delete, which takes no lock of its own: a reference still held then
        // would be dropped by the destructor of py::object.
        mox::bindings::dropReference(*held);
        delete held;
    }

    std::shared_ptr<py::object> callable_;
};

// Awaiting a future from asyncio: the loop is woken when the future is ready,
// no thread blocks for it.
const char* const awaitSource = R"(
def __await__(self):
    import asyncio
    loop = asyncio.get_running_loop()
    ready = loop.create_future()

    def settle():
        if not ready.done():
            ready.set_result(None)

    def wake():
        try:
            loop.call_soon_threadsafe(settle)
        except RuntimeError:
            pass  # the loop has closed

    self._whenReady(wake)
    yield from ready
    return self.get()
)";

void bindFutures(py::module_& m)
{
    // Registered before wait_for is bound, so that the generated signature shows the Python name
    // of the result.
    py::enum_<boost::future_status>(m, "FutureStatus", "Outcome of a bounded wait for a future")
        .value("ready", boost::future_status::ready)
        .value("timeout", boost::future_status::timeout)
        .value("deferred", boost::future_status::deferred);

    py::class_<FutureBaseDelegate> base(m, "FutureBaseDelegate", "A future of the middleware");
    // Release covers just the native call: pybind11 converts the arguments before it and the
    // result after it, both with the interpreter lock held. _whenReady goes without it; on a
    // future that is already ready, the callable runs at once on the calling thread.
    base.def("valid", &FutureBaseDelegate::valid, Release(), "Return whether the future still holds a result to get")
        .def("wait", &FutureBaseDelegate::wait, Release(), "Wait until the future is ready")
        .def("wait_for", &FutureBaseDelegate::wait_for, Release(),
             "Wait at most the time-out (timedelta or float seconds); return the FutureStatus")
        .def(
            "_whenReady",
            [](FutureBaseDelegate& self, py::object callable) { self.whenReady(ThreadCallable(std::move(callable))); },
            "Call the callable, without arguments, once the future is ready");
    py::dict scope;
    // The function keeps this dict as its globals. In an await, wake() may run on a middleware
    // thread and so only passes settle() to the loop; settle() checks done() because a cancelled
    // await has already finished the loop's future. The get() called at the end comes from the
    // subclasses below.
    py::exec(awaitSource, scope);
    base.attr("__await__") = scope["__await__"];

    py::class_<FutureDelegate<std::string, std::string>, FutureBaseDelegate>(
        m, "FutureDelegateString", py::multiple_inheritance(), "The future of a command's result")
        .def("get", &FutureDelegate<std::string, std::string>::get, Release(),
             "Wait for the result and return it, or raise the command's failure");
    py::class_<FutureDelegate<void, void>, FutureBaseDelegate>(m, "FutureDelegateVoid", py::multiple_inheritance(),
                                                               "The future of a connection request")
        .def("get", &FutureDelegate<void, void>::get, Release(), "Wait until done, or raise the failure");
}

// What Python owns of a server: the handle that keeps it serving.
struct ServerHandle {
    std::shared_ptr<mox::rr::Server> server;
};

}  // namespace

std::shared_ptr<mox::rr::Server> pythonOwnedServer(std::shared_ptr<mox::rr::Server> server)
{
    // A null server stays null, which Python sees as None, instead of becoming a handle around
    // nothing.
    if (!server) return nullptr;
    // Taken before the move below empties the parameter.
    mox::rr::Server* raw = server.get();
    auto handle = mox::bindings::releasingOwner(std::make_unique<ServerHandle>(ServerHandle{std::move(server)}));
    // The aliasing constructor points at the server but counts owners of the handle. Three
    // Python-side copies make three owners of the handle, yet add one reference to the server;
    // when the last copy goes, the handle gives up that one, and the server lives on if something
    // else still holds it.
    return std::shared_ptr<mox::rr::Server>(std::move(handle), raw);
}

void bindRequestReply(py::module_& m)
{
    using mox::rr::qos::QoS;
    using mox::rr::qos::ReplyTime;
    py::class_<QoS, std::shared_ptr<QoS>>(m, "RrQoS", "Quality of service of a request/reply client");
    py::class_<ReplyTime, QoS, std::shared_ptr<ReplyTime>>(m, "ReplyTime", py::multiple_inheritance(),
                                                           "Longest wait for a reply")
        .def(py::init<std::chrono::milliseconds>(), "Reply time of a duration (timedelta or float seconds)")
        .def("getDuration", &ReplyTime::getDuration, "Return the duration");
    py::bind_vector<mox::rr::qos::QoSList>(m, "RrQoSList", "List of request/reply QoS objects");

    // No constructor is bound: Python gets a server from Mox.createServer, which wraps it with
    // pythonOwnedServer().
    py::class_<mox::rr::Server, std::shared_ptr<mox::rr::Server>>(
        m, "Server", "A request/reply server: it offers the services registered with it while it lives");
    py::class_<mox::rr::ListenerRegistration>(m, "ListenerRegistration",
                                              "Keeps a connection listener registered while it lives");
    py::class_<mox::bindings::rr::ClientRrEntityBaseDelegate,
               std::shared_ptr<mox::bindings::rr::ClientRrEntityBaseDelegate>>(m, "ClientRrEntityBaseDelegate",
                                                                               "A request/reply client");
    bindFutures(m);

    py::class_<mox::bindings::MoxPythonExceptionObjectPtr>(
        m, "MoxPythonExceptionObjectPtr",
        "The native exception that a Python exception stands for (made by its _cpp_exception_factory)");
}

}  // namespace pymoxcpp
