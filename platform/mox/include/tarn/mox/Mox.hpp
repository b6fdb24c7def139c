#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarn {
namespace mox {

class Uri;

namespace ps {
namespace qos {
class QoS;
}  // namespace qos
}  // namespace ps

namespace rr {
class Server;
namespace qos {
class QoS;
}  // namespace qos
}  // namespace rr

// A middleware instance; flavours (DDS, wql) derive from it. It is shared by
// pointer between the application and every entity created from it.
class Mox : public std::enable_shared_from_this<Mox> {
public:
    using Properties = std::map<std::string, std::string>;
    using QoSList = std::vector<std::shared_ptr<ps::qos::QoS>>;

    virtual ~Mox();

    // Properties that apply when an entry point is handed none of its own.
    virtual Properties getDefaultProperties() const;

    // Creation by registered names, for callers that know a type only by its
    // MoxTypeTraits (the Python modules through QarFactory): the entry point
    // "generated_<flavour>_<kind>_<typeName>" of libmox-<flavour>-<libraryName>
    // builds the object. The result is the entry point's own, owned by the
    // caller, as the pointer that the names stand for (ps::Publisher<T>* of the
    // T registered as typeName); QarFactory turns it back into that type. The
    // instance must be held by a std::shared_ptr, which the entry point gets.
    virtual void* createPublisher(const std::string& libraryName, const std::string& typeName, const Uri& uri,
                                  const QoSList& qos, const Properties& properties);
    virtual void* createSubscriber(const std::string& libraryName, const std::string& typeName, const Uri& uri,
                                   const QoSList& qos, const Properties& properties);
    virtual void* createMrvSubscriber(const std::string& libraryName, const std::string& typeName, const Uri& uri,
                                      const QoSList& qos, const Properties& properties);
    // A request/reply client of the client interface registered as typeName
    // (brelif::PsCmdsSync* for "brelif_PsCmdsSync"); null from a flavour that
    // has no request/reply clients.
    virtual void* createClient(const std::string& libraryName, const std::string& typeName, const Uri& uri,
                               const std::vector<std::shared_ptr<rr::qos::QoS>>& qos, const Properties& properties);
    // A default-valued T* of this flavour.
    virtual void* createDataEntity(const std::string& libraryName, const std::string& typeName);

    // A request/reply server bound at the endpoint of `uri`, serving until the
    // last owner lets go of it. Throws tarn::mox::MoxException when the
    // flavour serves no requests, or the URI or its endpoint cannot be used.
    virtual std::shared_ptr<rr::Server> createServer(const Uri& uri);

protected:
    // The flavour's name in library and entry-point names ("dds", "wql").
    virtual std::string flavour() const;
};

}  // namespace mox
}  // namespace tarn
