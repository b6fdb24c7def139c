#pragma once
// The life of every publisher, subscriber and most-recent-value subscriber of
// both engines.

#include <cstdint>

namespace tarn {
namespace mox {
namespace ps {
namespace detail {

enum EntityState : std::int32_t {
    NOT_INITIALIZED = 0,  // from construction until the entity is ready
    INITIALIZED = 1,
    CLOSED = 2,  // for good
};

}  // namespace detail
}  // namespace ps
}  // namespace mox
}  // namespace tarn
