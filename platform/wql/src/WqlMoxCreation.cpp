// Creation by registered names through libmox-wql-<package>, whose entry
// points take the middleware instance last.
#include <memory>

#include "tarn/mox/EntryPointLoader.hpp"
#include "tarn/mox/EntryPoints.hpp"
#include "tarn/mox/WqlMox.hpp"

namespace tarn {
namespace mox {

namespace {

using ErasedCreate = void*(const Uri& uri, const Mox::QoSList& qos, const Mox::Properties& properties,
                           const std::shared_ptr<WqlMox>& mox);

void* createByName(WqlMox& mox, const char* kind, const std::string& libraryName, const std::string& typeName,
                   const Uri& uri, const Mox::QoSList& qos, const Mox::Properties& properties)
{
    auto* create = reinterpret_cast<ErasedCreate*>(findEntryPoint("wql", libraryName, kind, typeName));
    return create(uri, qos, properties, std::static_pointer_cast<WqlMox>(mox.shared_from_this()));
}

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

}  // namespace mox
}  // namespace tarn
