/*
 * Calls a weakly held handler and turns whatever it throws into a log record.
 */
#include "EventDelivery.hpp"

#include <exception>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace tarn {
namespace mox {
namespace wqlmox {

bool deliverEvent(const std::weak_ptr<EventsHandler>& handler, std::shared_ptr<zmq::socket_t> socket, WqlMoxEvent event)
{
    // Holding this pointer keeps the handler alive until the call returns.
    auto target = handler.lock();
    if (!target) return false;
    try {
        target->events(socket, event);
    } catch (const std::exception& e) {
        LOG4CPLUS_ERROR(log4cplus::Logger::getInstance("qar.mox.wql.middleware"),
                        "Event handler failed on event " << event << ": " << e.what());
    } catch (...) {
        LOG4CPLUS_ERROR(log4cplus::Logger::getInstance("qar.mox.wql.middleware"),
                        "Event handler failed on event " << event);
    }
    // Also true after a failure: the result only says that the handler was still there.
    return true;
}

}  // namespace wqlmox
}  // namespace mox
}  // namespace tarn
