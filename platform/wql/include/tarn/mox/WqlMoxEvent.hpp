#pragma once

#include <cstdint>

namespace tarn {
namespace mox {

// What the wql middleware tells an entity's event handler.
enum WqlMoxEvent : std::int32_t {
    POLLER_READABLE = 1,
    REGISTERED = 100,
    UNREGISTERED = 101,
    CONNECTED = 102,
    DISCONNECTED = 103,
    HEARTBEAT_REQUEST = 104,
};

}  // namespace mox
}  // namespace tarn
