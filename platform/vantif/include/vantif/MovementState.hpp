#pragma once

namespace vantif {

// Movement state of a mechanism, shared by several interfaces.
enum MovementState : unsigned int {
    not_moving = 0,
    moving = 1,
    in_position = 2,
};

}  // namespace vantif
