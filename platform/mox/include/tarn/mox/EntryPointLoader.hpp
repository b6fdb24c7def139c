#pragma once
// Finds a binding library and its entry points by name, as the middleware
// does: library "libmox-<flavour>-<libraryName>.so", symbol
// "generated_<flavour>_<kind>_<name>" from MoxTypeTraits<T>. Libraries are
// loaded once and never unloaded.

#include <memory>
#include <string>

#include "mox/MoxException.hpp"
#include "tarn/mox/EntryPoints.hpp"
#include "tarn/mox/MoxTypeTraits.hpp"

namespace tarn {
namespace mox {

// The address of the entry point; throws tarn::mox::MoxException naming the
// library or the symbol that cannot be found. Libraries are looked for in the
// directories of MOX_LIBRARY_PATH (colon-separated), then next to libmox, then
// where the dynamic linker looks.
void* findEntryPoint(const std::string& flavour, const std::string& libraryName, const std::string& kind,
                     const std::string& name);

// The flavour of a middleware URI: its scheme up to the first dot ("dds" of "dds.ps://0/x").
std::string flavourOf(const Uri& uri);

// Creates publish/subscribe objects of T through the binding library of the
// URI's flavour. Serves the flavours whose entry points take the middleware
// instance first (dds); wql URIs go through WqlPsFactory, whose entry points
// take it last: calling one through the other's signature is refused.
template <typename T>
class PsFactory {
public:
    static std::unique_ptr<ps::Publisher<T>> createPublisher(const std::shared_ptr<Mox>& mox, const Uri& uri,
                                                             const entry::QoSList& qos = {},
                                                             const Mox::Properties& properties = {})
    {
        auto fn = lookup<entry::Publisher<T>>(instanceFirstFlavour(uri), entry::PUBLISHER);
        return std::unique_ptr<ps::Publisher<T>>(fn(mox, uri, qos, properties));
    }

    static std::unique_ptr<ps::Subscriber<T>> createSubscriber(const std::shared_ptr<Mox>& mox, const Uri& uri,
                                                               const entry::QoSList& qos = {},
                                                               const Mox::Properties& properties = {})
    {
        auto fn = lookup<entry::Subscriber<T>>(instanceFirstFlavour(uri), entry::SUBSCRIBER);
        return std::unique_ptr<ps::Subscriber<T>>(fn(mox, uri, qos, properties));
    }

    static std::unique_ptr<ps::MrvSubscriber<T>> createMrvSubscriber(const std::shared_ptr<Mox>& mox, const Uri& uri,
                                                                     const entry::QoSList& qos = {},
                                                                     const Mox::Properties& properties = {})
    {
        auto fn = lookup<entry::MrvSubscriber<T>>(instanceFirstFlavour(uri), entry::MRV_SUBSCRIBER);
        return std::unique_ptr<ps::MrvSubscriber<T>>(fn(mox, uri, qos, properties));
    }

    static std::unique_ptr<T> createDataEntity(const std::string& flavour)
    {
        auto fn = lookup<entry::DataEntity<T>>(flavour, entry::DATA_ENTITY);
        return std::unique_ptr<T>(fn());
    }

private:
    static std::string instanceFirstFlavour(const Uri& uri)
    {
        std::string flavour = flavourOf(uri);
        if (flavour != "dds") {
            throw MoxException("No publish/subscribe factory for flavour " + flavour + " here. Uri: " + uri.string());
        }
        return flavour;
    }

    template <typename F>
    static F* lookup(const std::string& flavour, const char* kind)
    {
        using Traits = MoxTypeTraits<T>;
        return reinterpret_cast<F*>(findEntryPoint(flavour, Traits::libraryName, kind, Traits::name));
    }
};

}  // namespace mox
}  // namespace tarn
