#pragma once
// The middleware's instance states and events, shared by every engine.

#include <cstdint>

namespace tarn {
namespace mox {
namespace ps {

enum class InstanceState : std::int32_t {
    ALIVE = 0,
    NOT_ALIVE = 1,
    ANY = 2,
};

enum class InstanceEvent : std::int32_t {
    CREATED = 0,
    UPDATED = 1,
    REMOVED = 2,
};

}  // namespace ps
}  // namespace mox
}  // namespace tarn
