#pragma once
// Creates wql request/reply clients through the binding library of the
// client's interface, found by name as for every flavour: C is a client
// interface (brelif::PsCmdsSync, brelif::PsCmdsAsync, ...), registered in
// MoxTypeTraits; the entry point takes the middleware instance last.

#include <memory>

#include "tarn/mox/EntryPointLoader.hpp"
#include "tarn/mox/EntryPoints.hpp"
#include "tarn/mox/MoxTypeTraits.hpp"
#include "tarn/mox/WqlMox.hpp"

namespace tarn {
namespace mox {

template <typename C>
class WqlRrFactory {
public:
    // Registered with the middleware and ready for requests; see the README
    // for the request/reply URI ("wql.rr://<host>:<port>/<service>").
    static std::unique_ptr<C> createClient(const std::shared_ptr<WqlMox>& mox, const Uri& uri,
                                           const rr::qos::QoSList& qos = {}, const Mox::Properties& properties = {})
    {
        using Traits = MoxTypeTraits<C>;
        auto fn = reinterpret_cast<entry::wql::Client<C>*>(
            findEntryPoint("wql", Traits::libraryName, entry::CLIENT, Traits::name));
        return std::unique_ptr<C>(fn(uri, qos, properties, mox));
    }
};

}  // namespace mox
}  // namespace tarn
