// Out-of-line members of the middleware's abstract interfaces: one home for
// their type information and virtual tables across all shared libraries.

#include "tarn/mox/Mox.hpp"

#include "mox/MoxException.hpp"
#include "tarn/mox/EntryPointLoader.hpp"
#include "tarn/mox/EntryPoints.hpp"
#include "tarn/mox/ps/DataEntity.hpp"
#include "tarn/mox/rr/RrEntity.hpp"
#include "tarn/mox/rr/Server.hpp"
#include "tarn/mox/rr/ServerContext.hpp"
#include "tarn/mox/Uri.hpp"

namespace tarn {
namespace mox {

Mox::~Mox() = default;

Mox::Properties Mox::getDefaultProperties() const
{
    return {};
}

// While the flavour is empty, createByName and Mox::createDataEntity throw before any library is
// looked up.
std::string Mox::flavour() const
{
    return {};
}

namespace {

// An entry point as the caller of a name sees it: the object it returns is
// handed on untouched, as the pointer the entry point made.
using ErasedCreate = void*(const std::shared_ptr<Mox>& mox, const Uri& uri, const Mox::QoSList& qos,
                           const Mox::Properties& properties);
using ErasedDataEntity = void*();

// Common path of the three factories below, which differ only in the kind that goes into the
// symbol name. The cast to ErasedCreate checks nothing: an entry point of these kinds must have
// that exact parameter list. The caller must cast the result back to the very pointer type the
// entry point made, since a void* carries no base-class adjustment.
void* createByName(Mox& mox, const char* kind, const std::string& libraryName, const std::string& typeName,
                   const Uri& uri, const Mox::QoSList& qos, const Mox::Properties& properties,
                   const std::string& flavour)
{
    if (flavour.empty()) throw MoxException("This middleware instance creates no entities. Uri: " + uri.string());
    auto* create = reinterpret_cast<ErasedCreate*>(findEntryPoint(flavour, libraryName, kind, typeName));
    // shared_from_this needs the instance to be owned by a shared_ptr already, so the factories
    // cannot be used from a constructor.
    return create(mox.shared_from_this(), uri, qos, properties);
}

}  // namespace

void* Mox::createPublisher(const std::string& libraryName, const std::string& typeName, const Uri& uri,
                           const QoSList& qos, const Properties& properties)
{
    return createByName(*this, entry::PUBLISHER, libraryName, typeName, uri, qos, properties, flavour());
}

void* Mox::createSubscriber(const std::string& libraryName, const std::string& typeName, const Uri& uri,
                            const QoSList& qos, const Properties& properties)
{
    return createByName(*this, entry::SUBSCRIBER, libraryName, typeName, uri, qos, properties, flavour());
}

void* Mox::createMrvSubscriber(const std::string& libraryName, const std::string& typeName, const Uri& uri,
                               const QoSList& qos, const Properties& properties)
{
    return createByName(*this, entry::MRV_SUBSCRIBER, libraryName, typeName, uri, qos, properties, flavour());
}

// Unlike the other factories, this one reports that it makes nothing by returning null instead of
// throwing, so callers have to test the result.
void* Mox::createClient(const std::string&, const std::string&, const Uri&,
                        const std::vector<std::shared_ptr<rr::qos::QoS>>&, const Properties&)
{
    return nullptr;
}

void* Mox::createDataEntity(const std::string& libraryName, const std::string& typeName)
{
    const std::string name = flavour();
    if (name.empty()) throw MoxException("This middleware instance creates no data entities");
    // Data entity entry points take no arguments: the entity depends on neither the URI nor the
    // properties, and the instance contributes only its flavour.
    return reinterpret_cast<ErasedDataEntity*>(findEntryPoint(name, libraryName, entry::DATA_ENTITY, typeName))();
}

std::shared_ptr<rr::Server> Mox::createServer(const Uri& uri)
{
    throw MoxException("This middleware instance serves no requests. Uri: " + uri.string());
}

namespace ps {
DataEntityBase::~DataEntityBase() = default;
}  // namespace ps

namespace rr {

RrEntity::~RrEntity() = default;
ClientRrEntity::~ClientRrEntity() = default;
Server::~Server() = default;
ServerContextBase::~ServerContextBase() = default;
// Each thread starts with a null context, and whatever context it still holds is destroyed when
// the thread ends.
thread_local std::unique_ptr<ServerContextBase> ServerContextProvider::instance;

ListenerRegistration::ListenerRegistration(std::function<void()> unregister) : unregister_(std::move(unregister)) {}

ListenerRegistration::ListenerRegistration(ListenerRegistration&& other) noexcept
    : unregister_(std::move(other.unregister_))
{
    other.unregister_ = nullptr;
}

ListenerRegistration& ListenerRegistration::operator=(ListenerRegistration&& other) noexcept
{
    // Without this test, assigning an object to itself would remove its own listener. The listener
    // held so far is unregistered before the new one is taken over, so none is left behind.
    if (this != &other) {
        unregister();
        unregister_ = std::move(other.unregister_);
        other.unregister_ = nullptr;
    }
    return *this;
}

ListenerRegistration::~ListenerRegistration()
{
    unregister();
}

void ListenerRegistration::unregister()
{
    // The function is moved to a local and the member cleared before the call, so the removal runs
    // at most once: a later call, the destructor or a nested call from within f finds nothing to
    // do. No member is touched after f starts, so f may even destroy this object. It must not
    // throw when reached from the destructor or the move assignment, which are noexcept and would
    // terminate the process.
    if (unregister_) {
        auto f = std::move(unregister_);
        unregister_ = nullptr;
        f();
    }
}

}  // namespace rr
}  // namespace mox
}  // namespace tarn
