#pragma once
// What the registration entry points of every service do: check that the
// object implements the service, and register the adapter over it.

#include <memory>
#include <string>

#include "mox/MoxException.hpp"
#include "tarn/mox/Mox.hpp"
#include "tarn/mox/rr/RrEntity.hpp"
#include "tarn/mox/rr/WqlRrEntity.hpp"
#include "tarn/mox/rr/WqlServer.hpp"

namespace tarn {
namespace mox {
namespace rr {

// `service` as I, sharing its ownership; MoxException `refusal` for an empty
// pointer or an object that does not implement I.
template <typename I>
std::shared_ptr<I> serviceAs(const std::shared_ptr<RrEntity>& service, const char* refusal)
{
    auto typed = std::dynamic_pointer_cast<I>(service);
    if (!typed) throw MoxException(refusal);
    return typed;
}

// Registers a new Adapter over `service` (an I) under `name`.
template <typename Adapter, typename I>
void registerAdapter(WqlServer& server, const std::shared_ptr<RrEntity>& service, const std::string& name,
                     const std::shared_ptr<Mox>& mox, const char* refusal)
{
    std::shared_ptr<WqlRrEntity> adapter = std::make_shared<Adapter>(server, serviceAs<I>(service, refusal), name, mox);
    server.registerService(name, adapter);
}

}  // namespace rr
}  // namespace mox
}  // namespace tarn
