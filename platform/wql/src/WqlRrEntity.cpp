/*
 * Gives a service entity its logger and the plain answers for its name and description, both empty
 * strings here.
 */
#include "tarn/mox/rr/WqlRrEntity.hpp"

namespace tarn {
namespace mox {
namespace rr {

WqlRrEntity::WqlRrEntity() : logger_(log4cplus::Logger::getInstance("qar.mox.wql.server")) {}

WqlRrEntity::~WqlRrEntity() = default;

std::string WqlRrEntity::serviceName() const
{
    return {};
}

std::string WqlRrEntity::serviceDescription() const
{
    return {};
}

}  // namespace rr
}  // namespace mox
}  // namespace tarn
