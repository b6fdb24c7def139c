// pymoxcpp: the middleware's Python module (stand-in). It registers the
// classes that the interface modules take and return, and the translation of
// the middleware's exception kinds.

#include "pymoxcpp/pybind.hpp"

#include <pybind11/stl_bind.h>

#include <log4cplus/consoleappender.h>
#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>

#include "mox/MoxException.hpp"
#include "mox/ps/InstanceEvent.hpp"
#include "pymoxcpp/RequestReply.hpp"
#include "pymoxcpp/SharedVectors.hpp"
#include "tarn/mox/Mox.hpp"
#include "tarn/mox/QarFactory.hpp"
#include "tarn/mox/Uri.hpp"
#include "tarn/mox/bindings/CallGate.hpp"
#include "tarn/mox/bindings/Release.hpp"
#include "tarn/mox/bindings/ReleasedLock.hpp"
#include "tarn/mox/ps/Subscription.hpp"
#include "tarn/mox/ps/qos/Deadline.hpp"
#include "tarn/mox/ps/qos/Latency.hpp"
#include "tarn/mox/rr/da/DataAccess.hpp"

namespace py = pybind11;
namespace mox = tarn::mox;

namespace {

void bindExceptions(py::module_& m)
{
    // Each kind is a Python class of the same name; all derive from
    // MoxException, a RuntimeError. Later registrations are tried first.
    auto base = py::register_exception<mox::MoxException>(m, "MoxException", PyExc_RuntimeError);
    py::register_exception<mox::IllegalStateException>(m, "IllegalStateException", base);
    py::register_exception<mox::TimeoutException>(m, "TimeoutException", base);
    py::register_exception<mox::HashMismatchException>(m, "HashMismatchException", base);
    py::register_exception<mox::DataEntityNullException>(m, "DataEntityNullException", base);
    py::register_exception<mox::UnhandledRemoteException>(m, "UnhandledRemoteException", base);
}

void bindQos(py::module_& m)
{
    using namespace mox::ps::qos;
    py::class_<QoS, std::shared_ptr<QoS>>(m, "QoS", "Quality of service of a publisher or subscriber");
    py::class_<DurationBasedQoS, QoS, std::shared_ptr<DurationBasedQoS>>(m, "DurationBasedQoS",
                                                                         py::multiple_inheritance())
        .def("getDuration", &DurationBasedQoS::getDuration, "Return the duration");
    py::class_<Deadline, DurationBasedQoS, std::shared_ptr<Deadline>>(m, "Deadline", py::multiple_inheritance())
        .def(py::init<std::chrono::milliseconds>(), "Deadline of a duration (timedelta or float seconds)");
    py::class_<Latency, DurationBasedQoS, std::shared_ptr<Latency>>(m, "Latency", py::multiple_inheritance())
        .def(py::init<std::chrono::milliseconds>(), "Latency budget of a duration (timedelta or float seconds)");
    py::bind_vector<mox::Mox::QoSList>(m, "QoSList", "List of publish/subscribe QoS objects");
}

void bindPubSub(py::module_& m)
{
    using mox::ps::InstanceEvent;
    using mox::ps::InstanceState;
    py::enum_<InstanceState>(m, "InstanceState")
        .value("ALIVE", InstanceState::ALIVE)
        .value("NOT_ALIVE", InstanceState::NOT_ALIVE)
        .value("ANY", InstanceState::ANY);
    py::enum_<InstanceEvent>(m, "InstanceEvent")
        .value("CREATED", InstanceEvent::CREATED)
        .value("UPDATED", InstanceEvent::UPDATED)
        .value("REMOVED", InstanceEvent::REMOVED);

    // close() waits for callbacks in flight, which may wait for the lock.
    py::class_<mox::ps::Subscription, std::shared_ptr<mox::ps::Subscription>>(m, "Subscription")
        .def(
            "close",
            [](const std::shared_ptr<mox::ps::Subscription>& self) {
                mox::bindings::runReleased([self] { self->close(); });
            },
            "End the subscription");
}

void bindMiddleware(py::module_& m)
{
    py::class_<mox::Uri>(m, "Uri")
        .def(py::init<const std::string&>(), "Parse a middleware URI")
        .def("string", &mox::Uri::string, "Return the URI text")
        .def("scheme", &mox::Uri::scheme)
        .def("authority", &mox::Uri::authority)
        .def("path", &mox::Uri::path)
        .def("__str__", &mox::Uri::string)
        .def("__repr__", [](const mox::Uri& uri) { return "Uri('" + uri.string() + "')"; });

    py::class_<mox::Mox, std::shared_ptr<mox::Mox>>(m, "Mox", "A middleware instance")
        .def("getDefaultProperties", &mox::Mox::getDefaultProperties, "Return the default property map")
        .def(
            "createServer",
            [](mox::Mox& self, const mox::Uri& uri) {
                std::shared_ptr<mox::rr::Server> created;
                {
                    mox::bindings::ReleasedLock released;
                    created = self.createServer(uri);
                }
                return pymoxcpp::pythonOwnedServer(std::move(created));
            },
            "Create a request/reply server bound at the endpoint of the URI");

    // getMox may start the instance's threads.
    py::class_<mox::QarFactory>(m, "QarFactory", "The middleware's factory")
        .def(py::init<>())
        .def("getMox", &mox::QarFactory::getMox, py::call_guard<mox::bindings::ReleasedLock>(),
             "Return the middleware instance serving the URI's flavour");

    using mox::rr::da::DataAccessSync;
    using mox::rr::da::SampleInfo;
    py::class_<SampleInfo>(m, "SampleInfo")
        .def(py::init<>())
        .def_readonly("valid", &SampleInfo::valid)
        .def_readonly("sourceTimestamp", &SampleInfo::sourceTimestamp)
        .def_readonly("sequence", &SampleInfo::sequence);
    py::class_<DataAccessSync, std::shared_ptr<DataAccessSync>>(m, "DataAccessSync",
                                                                "Synchronous data-access client (in memory)")
        .def(py::init<std::shared_ptr<mox::Mox>>())
        .def(
            "ref", [](py::object self) { return self; }, "Return the client itself");
}

// A Python program does not configure the middleware's log: unless the
// process did, warnings and errors go to standard error (instead of
// log4cplus's complaint that nothing was configured).
void defaultLogging()
{
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    if (!root.getAllAppenders().empty()) return;
    root.addAppender(log4cplus::SharedAppenderPtr(new log4cplus::ConsoleAppender(true)));
    root.setLogLevel(log4cplus::WARN_LOG_LEVEL);
}

// At interpreter exit, before finalisation: no middleware thread enters Python
// any more and no other thread takes the interpreter lock back (those already
// on their way get it while this thread waits without it), and the factory
// lets go of its instances.
void closeAtExit()
{
    mox::bindings::ReleasedLock released;
    mox::bindings::CallGate::instance().close();
    mox::QarFactory::closeAll();
}

}  // namespace

PYBIND11_MODULE(pymoxcpp, m)
{
    defaultLogging();
    bindExceptions(m);
    bindQos(m);
    pymoxcpp::bindSharedVectors(m);
    bindPubSub(m);
    pymoxcpp::bindRequestReply(m);
    bindMiddleware(m);
    py::module_::import("atexit").attr("register")(py::cpp_function(&closeAtExit));
}
