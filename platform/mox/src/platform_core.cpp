// Out-of-line members of the middleware's abstract interfaces: one home for
// their type information and virtual tables across all shared libraries.

#include "tarn/mox/Mox.hpp"
#include "tarn/mox/ps/DataEntity.hpp"
#include "tarn/mox/rr/RrEntity.hpp"

namespace tarn {
namespace mox {

Mox::~Mox() = default;

Mox::Properties Mox::getDefaultProperties() const
{
    return {};
}

namespace ps {
DataEntityBase::~DataEntityBase() = default;
}  // namespace ps

namespace rr {

RrEntity::~RrEntity() = default;
ClientRrEntity::~ClientRrEntity() = default;

ListenerRegistration::ListenerRegistration(std::function<void()> unregister) : unregister_(std::move(unregister)) {}

ListenerRegistration& ListenerRegistration::operator=(ListenerRegistration&& other) noexcept
{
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
    if (unregister_) {
        auto f = std::move(unregister_);
        unregister_ = nullptr;
        f();
    }
}

}  // namespace rr
}  // namespace mox
}  // namespace tarn
