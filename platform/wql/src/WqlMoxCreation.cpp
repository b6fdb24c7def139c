// Creation by registered names through libmox-wql-<package>, whose entry
// points take the middleware instance last.
#include <memory>

#include "tarn/mox/EntryPointLoader.hpp"
#include "tarn/mox/EntryPoints.hpp"
#include "tarn/mox/WqlMox.hpp"
#include "tarn/mox/rr/qos/QoS.hpp"

namespace tarn {
namespace mox {

namespace {

using ErasedCreate = void*(const Uri& uri, const Mox::QoSList& qos, const Mox::Properties& properties,
                           const std::shared_ptr<WqlMox>& mox);

// Shared path of the three topic creators, which differ only in the kind they look up. The result
// is the entry point's own pointer with its type erased, so the caller must cast it back to the
// type that this kind and typeName stand for.
void* createByName(WqlMox& mox, const char* kind, const std::string& libraryName, const std::string& typeName,
                   const Uri& uri, const Mox::QoSList& qos, const Mox::Properties& properties)
{
    // The cast is unchecked: the function found must have exactly the ErasedCreate signature, or
    // the call below is undefined. A change to that alias needs the same change in the libraries.
    auto* create = reinterpret_cast<ErasedCreate*>(findEntryPoint("wql", libraryName, kind, typeName));
    // shared_from_this() needs an instance already owned by a shared_ptr. It yields the base type,
    // and the static cast is right because mox is a WqlMox to begin with.
    return create(uri, qos, properties, std::static_pointer_cast<WqlMox>(mox.shared_from_this()));
}

using ErasedClient = void*(const Uri& uri, const rr::qos::QoSList& qos, const Mox::Properties& properties,
                           const std::shared_ptr<WqlMox>& mox);

}  // namespace

std::string WqlMox::flavour() const
{
    return "wql";
}

void* WqlMox::createPublisher(const std::string& libraryName, const std::string& typeName, const Uri& uri,
                              const QoSList& qos, const Properties& properties)
{
    return createByName(*this, entry::PUBLISHER, libraryName, typeName, uri, qos, properties);
}

void* WqlMox::createSubscriber(const std::string& libraryName, const std::string& typeName, const Uri& uri,
                               const QoSList& qos, const Properties& properties)
{
    return createByName(*this, entry::SUBSCRIBER, libraryName, typeName, uri, qos, properties);
}

void* WqlMox::createMrvSubscriber(const std::string& libraryName, const std::string& typeName, const Uri& uri,
                                  const QoSList& qos, const Properties& properties)
{
    return createByName(*this, entry::MRV_SUBSCRIBER, libraryName, typeName, uri, qos, properties);
}

void* WqlMox::createClient(const std::string& libraryName, const std::string& typeName, const Uri& uri,
                           const std::vector<std::shared_ptr<rr::qos::QoS>>& qos, const Properties& properties)
{
    // Does not go through createByName() because the entry point takes the request/reply QoS list,
    // a different parameter type that needs its own function signature.
    auto* create = reinterpret_cast<ErasedClient*>(findEntryPoint("wql", libraryName, entry::CLIENT, typeName));
    return create(uri, qos, properties, std::static_pointer_cast<WqlMox>(shared_from_this()));
}

}  // namespace mox
}  // namespace tarn
