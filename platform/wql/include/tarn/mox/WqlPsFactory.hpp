/*
 * Each call resolves an entry point from T's traits and a kind constant, calls it, and gives the
 * raw pointer it returns to a unique_ptr. No entry point is kept between calls. The kind constant
 * and the signature named beside it must belong together, as nothing checks that they do.
 */
#pragma once
// Creates wql publish/subscribe objects of T through the binding library of
// T's interface, found by name as for every flavour; the wql entry points take
// the middleware instance last.

#include <memory>

#include "tarn/mox/EntryPointLoader.hpp"
#include "tarn/mox/EntryPoints.hpp"
#include "tarn/mox/MoxTypeTraits.hpp"
#include "tarn/mox/WqlMox.hpp"

namespace tarn {
namespace mox {

template <typename T>
class WqlPsFactory {
public:
    static std::unique_ptr<ps::Publisher<T>> createPublisher(const std::shared_ptr<WqlMox>& mox, const Uri& uri,
                                                             const entry::QoSList& qos = {},
                                                             const Mox::Properties& properties = {})
    {
        // A null result becomes an empty unique_ptr. Any other is released with plain delete
        // through ps::Publisher<T>, so the entry point must return an object that can be deleted
        // that way.
        auto fn = lookup<entry::wql::Publisher<T>>(entry::PUBLISHER);
        return std::unique_ptr<ps::Publisher<T>>(fn(uri, qos, properties, mox));
    }

    static std::unique_ptr<ps::Subscriber<T>> createSubscriber(const std::shared_ptr<WqlMox>& mox, const Uri& uri,
                                                               const entry::QoSList& qos = {},
                                                               const Mox::Properties& properties = {})
    {
        auto fn = lookup<entry::wql::Subscriber<T>>(entry::SUBSCRIBER);
        return std::unique_ptr<ps::Subscriber<T>>(fn(uri, qos, properties, mox));
    }

    static std::unique_ptr<ps::MrvSubscriber<T>> createMrvSubscriber(const std::shared_ptr<WqlMox>& mox, const Uri& uri,
                                                                     const entry::QoSList& qos = {},
                                                                     const Mox::Properties& properties = {})
    {
        auto fn = lookup<entry::wql::MrvSubscriber<T>>(entry::MRV_SUBSCRIBER);
        return std::unique_ptr<ps::MrvSubscriber<T>>(fn(uri, qos, properties, mox));
    }

    static std::unique_ptr<T> createDataEntity()
    {
        // Needs no URI or middleware instance: the entry point is looked up and called at once
        // without arguments.
        return std::unique_ptr<T>(lookup<entry::DataEntity<T>>(entry::DATA_ENTITY)());
    }

private:
    // F is a function type, not a pointer. The cast accepts any F, so a kind paired with the wrong
    // signature compiles and then calls the function with the wrong type.
    template <typename F>
    static F* lookup(const char* kind)
    {
        using Traits = MoxTypeTraits<T>;
        return reinterpret_cast<F*>(findEntryPoint("wql", Traits::libraryName, kind, Traits::name));
    }
};

}  // namespace mox
}  // namespace tarn
