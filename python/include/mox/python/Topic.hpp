/*
 * Builds the pybind11 classes for one topic type and fills them with methods. Construction
 * registers the classes empty, the binder adds its accessors through `data()`, and `define()`
 * attaches the rest. From Python, the static methods of the data class lead to publishers and
 * subscribers; a subscriber then yields entities, events or loans. Objects made by the engine
 * arrive as unique pointers and pass through `releasing`, which turns them into the shared
 * pointers that Python holds. A loan is first wrapped in a PythonLoan, so that its data can
 * outlast its `close()`.
 */
#pragma once
// The Python classes of one topic type T, written once for every type: the
// data type (whose member accessors the generated binder adds) and the
// middleware's publish/subscribe objects of T.
//
// Lock rules: every call that can wait for an engine's mutex, a registration
// or the network runs without the interpreter lock (creation, publish, reads,
// polls, subscribing, closing, and the deletion of publishers, subscribers,
// subscriptions and loans), because the engines' threads may hold those while
// waiting for the lock to call into Python. Entity accessors keep it.

#include "pymoxcpp/pybind.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mox/MoxException.hpp"
#include "mox/ps/DataEventFilter.hpp"
#include "mox/python/Callbacks.hpp"
#include "mox/python/Loan.hpp"
#include "tarn/mox/Mox.hpp"
#include "tarn/mox/MoxTypeTraits.hpp"
#include "tarn/mox/QarFactory.hpp"
#include "tarn/mox/Uri.hpp"
#include "tarn/mox/bindings/Release.hpp"
#include "tarn/mox/bindings/ReleasedLock.hpp"
#include "tarn/mox/ps/DataEvent.hpp"
#include "tarn/mox/ps/LoanedDataEntity.hpp"
#include "tarn/mox/ps/MrvSubscriber.hpp"
#include "tarn/mox/ps/Publisher.hpp"
#include "tarn/mox/ps/Subscriber.hpp"
#include "tarn/mox/ps/Subscription.hpp"
#include "tarn/mox/rr/da/DataAccess.hpp"

namespace tarn {
namespace mox {
namespace python {

// Needed only while the module is being set up: the bound lambdas capture nothing of this object,
// and the module keeps the classes. An instance may therefore end once `define()` has returned.
template <typename T>
class TopicClasses {
public:
    using InstancePublisher = ps::InstancePublisher<T>;
    using Publisher = ps::Publisher<T>;
    using DataEvent = ps::DataEvent<T>;
    using Filter = ps::DataEventFilter<T>;
    using Loan = ps::LoanedDataEntity<T>;
    using Subscriber = ps::Subscriber<T>;
    using MrvSubscriber = ps::MrvSubscriber<T>;
    using Traits = MoxTypeTraits<T, true>;

    // Registers the eight classes, in this order, without methods.
    TopicClasses(pybind11::module_& m, const std::string& name)
        : data_(m, name.c_str(), pybind11::multiple_inheritance()),
          instancePublisher_(m, (name + "InstancePublisher").c_str(), pybind11::multiple_inheritance()),
          publisher_(m, (name + "Publisher").c_str(), pybind11::multiple_inheritance()),
          event_(m, (name + "DataEvent").c_str()),
          filter_(m, (name + "DataEventFilter").c_str()),
          loan_(m, (name + "LoanedDataEntity").c_str()),
          subscriber_(m, (name + "Subscriber").c_str(), pybind11::multiple_inheritance()),
          mrvSubscriber_(m, (name + "MrvSubscriber").c_str()),
          name_(name)
    {
    }

    // The data type's class: the binder adds the member accessors first.
    pybind11::class_<T, std::shared_ptr<T>>& data() { return data_; }

    // Everything after the member accessors.
    void define()
    {
        // The constructor has already registered the classes, so pybind11 can write their Python
        // names into the method signatures whichever group comes first.
        defineEntityMethods();
        defineStaticMethods();
        definePublishers();
        defineEvents();
        defineSubscribers();
    }

private:
    using Milliseconds = std::chrono::milliseconds;
    using Release = pybind11::call_guard<bindings::ReleasedLock>;

    // The synchronous data-access client behind `da.ref()`; the object that
    // ref() returned is held until the operation ends.
    template <typename F>
    static auto withDataAccess(const pybind11::object& da, F&& use)
    {
        // `client` has to stay a named local: the reference handed to `use` points into the object
        // it holds.
        pybind11::object client = da.attr("ref")();
        // The cast to a reference throws if `ref()` gave None or an object of another type, so
        // `use` is never entered without a client.
        return use(client.cast<rr::da::DataAccessSync&>());
    }

    // Takes ownership of an entity that the middleware returns untyped. The pointer must be the
    // address of a T itself, because a cast from `void*` applies no base-class offset. A null
    // pointer gives an empty result, which Python sees as None.
    static std::shared_ptr<T> owned(void* created) { return std::shared_ptr<T>(static_cast<T*>(created)); }

    // From here on the object has shared ownership, matching the holder type that its class is
    // registered with. The argument is consumed.
    template <typename Created>
    static std::shared_ptr<Created> releasing(std::unique_ptr<Created> created)
    {
        return bindings::releasingOwner(std::move(created));
    }

    // `create()` without the interpreter lock (creating waits for the
    // middleware), its result owned as `releasing` owns it.
    template <typename Create>
    static auto createdReleased(Create&& create)
    {
        // Declared outside the block so that the result survives it; `create` must return a unique
        // pointer, which starts out null here.
        decltype(create()) created;
        {
            // The inner block ends the release before the result is wrapped. If `create()` throws,
            // unwinding also takes the lock back, which pybind11 needs in order to turn the
            // exception into a Python error.
            bindings::ReleasedLock released;
            created = create();
        }
        return releasing(std::move(created));
    }

    // `self.close()` without the interpreter lock.
    template <typename C>
    static void closeReleased(const std::shared_ptr<C>& self)
    {
        // The lambda copies the shared pointer, so the object lives through its own `close()` even
        // if another Python thread drops the last reference while the lock is out.
        bindings::runReleased([self] { self->close(); });
    }

    // Wraps an engine loan for Python; no loan gives None. Each engine loan must be wrapped just
    // once, since PythonLoan decides by the use count whether `close()` may give the sample back.
    static std::shared_ptr<Loan> pythonLoan(std::shared_ptr<Loan> lent)
    {
        if (!lent) return nullptr;
        // Naming Loan converts the pointer to the base type that `loan_` is registered with;
        // PythonLoan itself is not known to pybind11, and `getData` finds it again by dynamic
        // cast.
        return releasing<Loan>(std::make_unique<PythonLoan<T>>(std::move(lent)));
    }

    void defineEntityMethods()
    {
        // Copies are returned as new shared pointers, the holder type of `data_`, so they live
        // independently of the entity they were made from.
        data_
            .def(
                "clone", [](const T& self) { return std::shared_ptr<T>(self.clone()); },
                "Create clone of this instance")
            .def(
                "cloneKey", [](const T& self) { return std::shared_ptr<T>(self.cloneKey()); },
                "Create clone of this instance, only key fields are copied")
            .def(
                "keyEquals", [](const T& self, const T& other) { return self.keyEquals(other); },
                "Test equality of key with another instance and return boolean result")
            .def(
                "hasKey", [](const T& self) { return self.hasKey(); }, "Check whether entity has a key")
            .def(
                "_internalReadDa",
                [](T& self, const pybind11::object& da, rr::da::SampleInfo& info) {
                    // The read fills the caller's own `self` and `info`, so nothing is returned.
                    // The cast passes the entity as its untyped base, which makes the call the
                    // same for each T.
                    withDataAccess(da, [&](rr::da::DataAccessSync& client) {
                        client.read(static_cast<ps::DataEntityBase&>(self), info);
                    });
                },
                "read instance value trough DataAccess client")
            .def(
                "_internalWriteDa",
                [](const T& self, const pybind11::object& da) {
                    withDataAccess(da, [&](rr::da::DataAccessSync& client) {
                        client.write(static_cast<const ps::DataEntityBase&>(self));
                    });
                },
                "write instance value trough DataAccess client");
    }

    void defineStaticMethods()
    {
        // The factory methods sit on the data class, so Python code that has only the topic type
        // can reach them. The URI, QoS list and properties are taken by value: pybind11 converts
        // them with the lock held, and the part that runs without it uses the lambda's own
        // containers.
        data_
            .def_static(
                "staticGetSubscriber",
                [](QarFactory& factory, Uri uri, Mox::QoSList qos, Mox::Properties properties) {
                    return createdReleased([&] { return factory.getSubscriber<T>(uri, qos, properties); });
                },
                "Factory method, returning new instance of the Subscriber")
            .def_static(
                "staticGetPublisher",
                [](QarFactory& factory, Uri uri, Mox::QoSList qos, Mox::Properties properties) {
                    return createdReleased([&] { return factory.getPublisher<T>(uri, qos, properties); });
                },
                "Factory method, returning new instance of the Publisher")
            .def_static(
                "staticGetMrvSubscriber",
                [](QarFactory& factory, Uri uri, Mox::QoSList qos, Mox::Properties properties) {
                    return createdReleased([&] { return factory.getMrvSubscriber<T>(uri, qos, properties); });
                },
                "Factory method, returning new instance of the MrvSubscriber")
            .def_static(
                "staticGetDataEventFilter", [] { return Filter(); },
                "Factory method, returning new instance of DataEventFilter")
            .def_static(
                "staticCreateDataEntity",
                [](Mox& mox) {
                    // The names in Traits select the type that the middleware creates, and that is
                    // what entitles `owned` to cast the untyped result to T. The pointer is read
                    // only after a successful call, since an exception leaves the lambda first.
                    void* created;
                    {
                        bindings::ReleasedLock released;
                        created = mox.createDataEntity(Traits::libraryName, Traits::name);
                    }
                    return owned(created);
                },
                "Create new instance of the DataEntity")
            .def_static(
                "staticCreateDataEntityDa",
                [](const pybind11::object& da) {
                    return withDataAccess(da, [](rr::da::DataAccessSync& client) {
                        // The same library and type names as in `staticCreateDataEntity`, so the
                        // same cast to T holds for this result.
                        return owned(client.createDataEntity(Traits::libraryName, Traits::name));
                    });
                },
                "Create new instance of the DataEntity trough DataAccess client")
            .def_static(
                "staticMakeVector", [] { return pybind11::list(); }, "Return new empty vector container for DataEntity")
            .def_static(
                "staticSubscribe",
                [](const std::shared_ptr<Subscriber>& subscriber, Filter filter, pybind11::object callback) {
                    // The listener is built before the lock is released because it takes in the
                    // Python callback, and Python reference counts may change only under the lock.
                    // It is then moved, not copied, into the subscription. The filter is a copy
                    // too, so later setter calls on Python's filter do not reach this
                    // subscription.
                    typename Subscriber::Listener listener = PythonListener<T>(subscriber, PythonCallable(callback));
                    return createdReleased([&] { return subscriber->subscribe(filter, std::move(listener)); });
                },
                "Subscribe to events to be polled")
            .def_static(
                "staticSubscribeAsync",
                [](const std::shared_ptr<Subscriber>& subscriber, Filter filter, pybind11::object callback) {
                    // Prepared under the lock for the same reason as in `staticSubscribe`.
                    typename Subscriber::Listener listener = PythonListener<T>(subscriber, PythonCallable(callback));
                    return createdReleased([&] { return subscriber->subscribeAsync(filter, std::move(listener)); });
                },
                "Subscribe to events asynchronously")
            .def_static(
                "staticSubscribeAsyncNotifier",
                [](const std::shared_ptr<Subscriber>& subscriber, Filter filter, pybind11::object callback) {
                    // The declared type matters: this method and the one above both call
                    // `subscribeAsync`, and Notifier instead of Listener picks the overload.
                    typename Subscriber::Notifier notifier = PythonNotifier<T>(subscriber, PythonCallable(callback));
                    return createdReleased([&] { return subscriber->subscribeAsync(filter, std::move(notifier)); });
                },
                "Subscribe to new data events asynchronously");
    }

    void definePublishers()
    {
        // Publisher is registered with InstancePublisher as its base, so these methods serve both
        // Python classes. The doc strings built from `name_` are temporaries; pybind11 copies
        // their text during `def()`.
        instancePublisher_
            .def(
                "createDataEntity", [](InstancePublisher& self) { return self.createDataEntity(); },
                ("Create new " + name_ + " instance").c_str())
            .def(
                "close", [](const std::shared_ptr<InstancePublisher>& self) { closeReleased(self); },
                "Close this instance of the publisher")
            .def(
                "publish",
                [](InstancePublisher& self, const T& entity, Milliseconds timeout) { self.publish(entity, timeout); },
                Release(), "Publish data instance or raise TimeoutException on timeout")
            .def(
                "publishWithTimestamp",
                [](InstancePublisher& self, double sourceTime, const T& entity, Milliseconds timeout) {
                    // The leading timestamp selects the other C++ overload of `publish`; Python
                    // gets a separate name for it.
                    self.publish(sourceTime, entity, timeout);
                },
                Release(), "Publish data instance with user supplied timestamp or raise TimeoutException on timeout")
            .def(
                "getMox", [](const InstancePublisher& self) { return self.getMox(); }, Release(),
                "Return reference to the corresponding MOX instance");

        // Only what the base class lacks is added here. The `instance` reference stays valid while
        // the lock is out, because the Python call holds its arguments until it returns.
        publisher_.def(
            "createInstancePublisher",
            [](Publisher& self, const T& instance) {
                return createdReleased([&] { return self.createInstancePublisher(instance); });
            },
            ("Create new instance of the Instance Publisher for " + name_).c_str());
    }

    void defineEvents()
    {
        // Methods and properties are bound to the same member functions, so `event.getData()` and
        // `event.data` read the same source.
        event_
            .def("hasValidData", &DataEvent::hasValidData, "Return indication whether event instance holds valid data")
            .def("getInstanceState", &DataEvent::getInstanceState, "Return instance state")
            .def("getInstanceEvent", &DataEvent::getInstanceEvent, "Return instance event")
            .def("getData", &DataEvent::getData, "Return data instance")
            .def("getSourceTimestamp", &DataEvent::getSourceTimestamp, "Return sample timestamp")
            .def_property_readonly("data", &DataEvent::getData, "Data property")
            .def_property_readonly("event", &DataEvent::getInstanceEvent, "Event property")
            .def_property_readonly("state", &DataEvent::getInstanceState, "State property")
            .def_property_readonly("sourceTimestamp", &DataEvent::getSourceTimestamp, "SourceTimestamp property");

        // The setters change this filter and return a second, independent one.
        filter_
            .def(
                "setInstance", [](Filter& self, std::shared_ptr<T> instance) { return self.setInstance(instance); },
                "Set filter instance")
            .def(
                "setInstanceState", [](Filter& self, ps::InstanceState state) { return self.setInstanceState(state); },
                "Set filter instance state")
            .def(
                "setInstanceEvents",
                [](Filter& self, const std::set<ps::InstanceEvent>& events) { return self.setInstanceEvents(events); },
                "Set filter instance events")
            .def("getInstance", &Filter::getInstance, "Return filter instance")
            .def("getInstanceState", &Filter::getInstanceState, "Return filter instance state")
            .def("getInstanceEvents", &Filter::getInstanceEvents, "Return Filter instance events")
            .def_property(
                "instance", &Filter::getInstance,
                [](Filter& self, std::shared_ptr<T> instance) { self.setInstance(instance); },
                "Topic instance property")
            .def_property(
                "state", &Filter::getInstanceState,
                [](Filter& self, ps::InstanceState state) { self.setInstanceState(state); }, "Instance state property")
            .def_property(
                "events", &Filter::getInstanceEvents,
                [](Filter& self, const std::set<ps::InstanceEvent>& events) { self.setInstanceEvents(events); },
                "Instance events property");

        loan_
            .def(
                "getData",
                [](const std::shared_ptr<Loan>& self) {
                    // The result owns the engine's loan directly, not this wrapper. For example,
                    // after `d = loan.getData()` a `loan.close()` finds a use count of 2, its own
                    // pointer and the one in `d`, and leaves the sample out; dropping `d` then
                    // lets the loan go. Without `d` the count is 1 and `close()` acts at once.
                    // After `close()`, another `getData()` raises "Entity closed".
                    if (auto* ours = dynamic_cast<PythonLoan<T>*>(self.get())) return ours->sharedData();
                    // For a loan of another class the aliasing constructor points at the data but
                    // shares ownership of the loan, so the loan object lives as long as the data
                    // is held.
                    return std::shared_ptr<T>(self, &self->getData());
                },
                "Return loaned data entity")
            .def(
                "close", [](const std::shared_ptr<Loan>& self) { closeReleased(self); },
                "Close and shutdown this instance");
    }

    void defineSubscribers()
    {
        subscriber_.def("close", [](const std::shared_ptr<Subscriber>& self) { closeReleased(self); })
            .def(
                "createDataEntity", [](Subscriber& self) { return self.createDataEntity(); }, "Create new data entity")
            .def(
                "read", [](Subscriber& self, std::size_t count) { return self.read(count); }, Release(),
                "read up to given number of samples, 0 = read all")
            .def(
                "readInstance", [](Subscriber& self, const T& instance) { return self.readInstance(instance); },
                Release(), "read instance")
            .def(
                "readInstanceValue",
                [](Subscriber& self, const T& instance, T& target) { return self.readInstance(instance, target); },
                Release(), "read instance value")
            .def(
                "loanedRead",
                [](Subscriber& self) {
                    // The engine's pointer is kept outside the block, so only the read runs
                    // without the lock and the wrapping happens with it held again.
                    std::shared_ptr<Loan> lent;
                    {
                        bindings::ReleasedLock released;
                        lent = self.loanedRead();
                    }
                    return pythonLoan(std::move(lent));
                },
                "loaned read")
            .def(
                "loanedReadInstance",
                [](Subscriber& self, const T& instance) {
                    // The same steps as in `loanedRead`, limited to the given instance; an empty
                    // result becomes None here as well.
                    std::shared_ptr<Loan> lent;
                    {
                        bindings::ReleasedLock released;
                        lent = self.loanedReadInstance(instance);
                    }
                    return pythonLoan(std::move(lent));
                },
                "loaned read instance")
            .def(
                "readDataEvents",
                [](Subscriber& self, Filter filter, std::size_t count, Milliseconds timeout) {
                    // The Release guard covers only this body: pybind11 converts the arguments
                    // before it and turns the returned vector into a list after it. The body must
                    // therefore not touch Python objects. The vector is local, so each call starts
                    // empty.
                    std::vector<std::shared_ptr<DataEvent>> events;
                    self.readDataEvents(filter, events, count, timeout);
                    return events;
                },
                Release(), "read data events")
            .def(
                "poll",
                [](Subscriber& self, std::size_t count, Milliseconds timeout) { return self.poll(count, timeout); },
                Release(), "synchronous poll for events");

        mrvSubscriber_
            .def(
                "close", [](const std::shared_ptr<MrvSubscriber>& self) { closeReleased(self); },
                "close MRV subscriber and release all resources")
            .def(
                "readMostRecent",
                [](MrvSubscriber& self, Milliseconds timeout) { return self.readMostRecent(timeout); }, Release(),
                "read most recent values");
    }

    // Members are initialised in the order of their declaration, so this order is the registration
    // order, whatever the constructor's list says.
    pybind11::class_<T, std::shared_ptr<T>> data_;
    pybind11::class_<InstancePublisher, std::shared_ptr<InstancePublisher>> instancePublisher_;
    // Must stay below `instancePublisher_`: pybind11 refuses to register a class whose base is not
    // registered yet.
    pybind11::class_<Publisher, InstancePublisher, std::shared_ptr<Publisher>> publisher_;
    pybind11::class_<DataEvent, std::shared_ptr<DataEvent>> event_;
    // No shared holder, unlike its neighbours: filters are passed and returned by value, so Python
    // owns each one alone.
    pybind11::class_<Filter> filter_;
    pybind11::class_<Loan, std::shared_ptr<Loan>> loan_;
    pybind11::class_<Subscriber, std::shared_ptr<Subscriber>> subscriber_;
    pybind11::class_<MrvSubscriber, std::shared_ptr<MrvSubscriber>> mrvSubscriber_;
    // Initialised last, so the constructor has to build the class names from its parameter and not
    // from this member.
    const std::string name_;
};

}  // namespace python
}  // namespace mox
}  // namespace tarn
