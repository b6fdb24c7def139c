#pragma once
// Function types of the entry points that binding libraries export under
// "generated_<flavour>_<kind>_<registered type name>". extern "C" names carry no
// signature: the loader casts to these types, and every generated entry point
// is checked against them at compile time.

#include <memory>
#include <string>
#include <vector>

#include "tarn/mox/Mox.hpp"
#include "tarn/mox/Uri.hpp"
#include "tarn/mox/ps/MrvSubscriber.hpp"
#include "tarn/mox/ps/Publisher.hpp"
#include "tarn/mox/ps/Subscriber.hpp"
#include "tarn/mox/ps/qos/QoS.hpp"
#include "tarn/mox/rr/qos/QoS.hpp"

namespace tarn {
namespace mox {

class WqlMox;

namespace rr {
class RrEntity;
class WqlServer;
}  // namespace rr

namespace entry {

using QoSList = Mox::QoSList;

template <typename T>
using Publisher = ps::Publisher<T>*(const std::shared_ptr<Mox>& mox, const Uri& uri, const QoSList& qos,
                                    const Mox::Properties& properties);
template <typename T>
using Subscriber = ps::Subscriber<T>*(const std::shared_ptr<Mox>& mox, const Uri& uri, const QoSList& qos,
                                      const Mox::Properties& properties);
template <typename T>
using MrvSubscriber = ps::MrvSubscriber<T>*(const std::shared_ptr<Mox>& mox, const Uri& uri, const QoSList& qos,
                                            const Mox::Properties& properties);
template <typename T>
using DataEntity = T*();

// The wql flavour takes the middleware instance last.
namespace wql {
template <typename T>
using Publisher = ps::Publisher<T>*(const Uri& uri, const QoSList& qos, const Mox::Properties& properties,
                                    const std::shared_ptr<WqlMox>& mox);
template <typename T>
using Subscriber = ps::Subscriber<T>*(const Uri& uri, const QoSList& qos, const Mox::Properties& properties,
                                      const std::shared_ptr<WqlMox>& mox);
template <typename T>
using MrvSubscriber = ps::MrvSubscriber<T>*(const Uri& uri, const QoSList& qos, const Mox::Properties& properties,
                                            const std::shared_ptr<WqlMox>& mox);
// C is a client interface (brelif::PsCmdsSync); the caller owns the client.
template <typename C>
using Client = C*(const Uri& uri, const rr::qos::QoSList& qos, const Mox::Properties& properties,
                  const std::shared_ptr<WqlMox>& mox);
// Registers a service object with a wql server: the server, the object, its
// name, a value passed on unread, and the middleware instance.
using RegisterService = void(rr::WqlServer& server, const std::shared_ptr<rr::RrEntity>& service,
                             const std::string& name, void* unused, const std::shared_ptr<Mox>& mox);
}  // namespace wql

// Kind names as they appear in the exported symbols.
constexpr const char* PUBLISHER = "Publisher";
constexpr const char* SUBSCRIBER = "Subscriber";
constexpr const char* MRV_SUBSCRIBER = "MrvSubscriber";
constexpr const char* DATA_ENTITY = "DataEntity";
constexpr const char* CLIENT = "Client";
constexpr const char* SERVER_REGISTER_SERVICE = "Server_registerService";

}  // namespace entry
}  // namespace mox
}  // namespace tarn
