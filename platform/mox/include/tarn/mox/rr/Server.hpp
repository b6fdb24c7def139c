#pragma once
// A request/reply server of a middleware instance (Mox::createServer): it
// offers command services under their names until it is dropped.

#include <memory>
#include <string>

namespace tarn {
namespace mox {
namespace rr {

class RrEntity;

class Server {
public:
    // Stops serving: requests not answered by then get no reply.
    virtual ~Server();

    // Offers `service` under `name`, through the entry point
    // "generated_<flavour>_Server_registerService_<typeName>" of the binding
    // library "libmox-<flavour>-<libraryName>", which checks that `service`
    // implements the service that typeName names. The server keeps `service`
    // while it offers it; a name registered again replaces the service before.
    virtual void registerService(const std::string& name, const std::shared_ptr<RrEntity>& service,
                                 const std::string& libraryName, const std::string& typeName) = 0;

    // Stops offering `name`; replies of its requests in flight still go out.
    // Nothing happens for a name not offered.
    virtual void unregisterService(const std::string& name) = 0;
};

}  // namespace rr
}  // namespace mox
}  // namespace tarn
