#pragma once
// What the Python layer knows of every request/reply client that an interface
// module wraps: the client operations, whatever the service.

#include <functional>
#include <memory>

#include "tarn/mox/Mox.hpp"
#include "tarn/mox/bindings/FutureDelegate.hpp"
#include "tarn/mox/rr/RrEntity.hpp"

namespace tarn {
namespace mox {
namespace bindings {
namespace rr {

class ClientRrEntityBaseDelegate {
public:
    virtual void close() = 0;
    virtual FutureDelegate<void, void> asyncConnect() = 0;
    virtual tarn::mox::rr::ListenerRegistration registerConnectionListener(
        const std::function<void(bool)>& listener) = 0;
    virtual std::shared_ptr<Mox> getMox() const = 0;
    virtual ~ClientRrEntityBaseDelegate();
};

}  // namespace rr
}  // namespace bindings
}  // namespace mox
}  // namespace tarn
