#pragma once

#include <memory>

#include <zmq.hpp>

#include "tarn/mox/WqlMoxEvent.hpp"

namespace tarn {
namespace mox {

// Receives the middleware's events, always on its poll thread. `socket` is the
// entity's receive socket for REGISTERED and POLLER_READABLE, empty otherwise.
// Read it only through util::readFrame and util::discardFrames
// (tarn/mox/util/WqlFrames.hpp), never with its own recv: for POLLER_READABLE
// the poll thread may hold the first frame of the message, which only they
// hand out.
class EventsHandler {
public:
    virtual ~EventsHandler() = default;
    virtual bool events(std::shared_ptr<zmq::socket_t>& socket, WqlMoxEvent event) = 0;
};

}  // namespace mox
}  // namespace tarn
