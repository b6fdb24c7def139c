#pragma once

#include <memory>

#include <zmq.hpp>

#include "tarn/mox/EventsHandler.hpp"

namespace tarn {
namespace mox {
namespace wqlmox {

// Poll thread: calls the handler if it still lives, and false when it is gone.
// What the handler throws is logged, never passed on: it would end the poll thread.
bool deliverEvent(const std::weak_ptr<EventsHandler>& handler, std::shared_ptr<zmq::socket_t> socket,
                  WqlMoxEvent event);

}  // namespace wqlmox
}  // namespace mox
}  // namespace tarn
