#pragma once
// Python clients of a command service, written once for every service and
// client kind: the delegate that owns a client made by the middleware's
// factory, and the Python class and factory function of its submodule. The
// generated binder adds one method per command.
//
// Lock rules: the interpreter lock is released around every call that can
// wait for the client's threads or the network (creation, commands,
// asyncConnect, close, deletion), because those threads take it to call
// connection listeners and to wake awaiting event loops.

#include "pymoxcpp/pybind.hpp"

#include <functional>
#include <memory>
#include <utility>

#include "mox/python/Callbacks.hpp"
#include "tarn/mox/Mox.hpp"
#include "tarn/mox/QarFactory.hpp"
#include "tarn/mox/Uri.hpp"
#include "tarn/mox/bindings/FutureDelegate.hpp"
#include "tarn/mox/bindings/Release.hpp"
#include "tarn/mox/bindings/ReleasedLock.hpp"
#include "tarn/mox/bindings/rr/ClientRrEntityBaseDelegate.hpp"
#include "tarn/mox/rr/RrEntity.hpp"
#include "tarn/mox/rr/qos/QoS.hpp"

namespace tarn {
namespace mox {
namespace python {

using CommandFuture = bindings::FutureDelegate<std::string, std::string>;

// C is a client interface (brelif::PsCmdsSync, ...); the generated delegate
// derives from this one and forwards each command to client_.
template <typename C>
class ClientDelegate : public virtual bindings::rr::ClientRrEntityBaseDelegate {
public:
    using Client = C;

    explicit ClientDelegate(std::unique_ptr<C> owned) : ownedClient_(std::move(owned)), client_(ownedClient_.get()) {}

    void close() override { client_->close(); }
    bindings::FutureDelegate<void, void> asyncConnect() override
    {
        return bindings::FutureDelegate<void, void>(client_->asyncConnect());
    }
    rr::ListenerRegistration registerConnectionListener(const std::function<void(bool)>& listener) override
    {
        return client_->registerConnectionListener(listener);
    }
    std::shared_ptr<Mox> getMox() const override { return client_->getMox(); }

protected:
    std::unique_ptr<C> ownedClient_;
    C* client_;
};

// Defines `staticGetClient` in the client's submodule and returns the client's
// class with the client operations; the binder adds the commands.
template <typename Delegate>
pybind11::class_<Delegate, bindings::rr::ClientRrEntityBaseDelegate, std::shared_ptr<Delegate>> defineClient(
    pybind11::module_& m, const char* name)
{
    namespace py = pybind11;
    m.def(
        "staticGetClient",
        [](QarFactory& factory, const Uri& uri, const rr::qos::QoSList& qos,
           const Mox::Properties& properties) -> std::shared_ptr<Delegate> {
            std::unique_ptr<Delegate> created;
            {
                bindings::ReleasedLock released;
                if (auto client = factory.getClient<typename Delegate::Client>(uri, qos, properties)) {
                    created = std::make_unique<Delegate>(std::move(client));
                }
            }
            if (!created) return nullptr;
            return bindings::releasingOwner(std::move(created));
        },
        "Return new instance of Client Rr Entity delegate");

    py::class_<Delegate, bindings::rr::ClientRrEntityBaseDelegate, std::shared_ptr<Delegate>> cls(
        m, name, py::multiple_inheritance());
    cls.def(
           "asyncConnect",
           [](Delegate& self) {
               bindings::ReleasedLock released;
               return self.asyncConnect();
           },
           "Explicit connect request")
        // Closing waits for the middleware's poll thread, which may be
        // waiting for the interpreter lock to call a listener.
        .def(
            "close", [](const std::shared_ptr<Delegate>& self) { bindings::runReleased([self] { self->close(); }); },
            "Close this instance and release all resources")
        .def(
            "registerConnectionListener",
            [](Delegate& self, py::object listener) {
                PythonCallable callable(std::move(listener));
                return self.registerConnectionListener(
                    [callable](bool connected) { callIntoPython([&] { callable(connected); }); });
            },
            "Register connection listener")
        .def(
            "getMox", [](const Delegate& self) { return self.getMox(); },
            "Return reference to the Mox owning this entity")
        .def(
            "serviceDescription", [](const Delegate&) { return Delegate::serviceDescription(); },
            "Return description of this service in XML format");
    return cls;
}

}  // namespace python
}  // namespace mox
}  // namespace tarn
