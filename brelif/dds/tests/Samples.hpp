/*
 * Builds wire samples from fixed values, with no clock or random source, so that repeated calls
 * give equal data. The overloads of full take a sample by value, fill it and return it, drawing on
 * common for the shared header and ramp for numeric arrays. Callers normally name just the type,
 * as in full<T>(), which starts from an empty sample and lets overload resolution find the right
 * filler.
 */
#pragma once
// Samples with every sequence full, for round trips, the fuzzer's seeds and the benchmarks.

#include <string>

#include "brelif/dds/LegPositionSetPoints.hpp"
#include "brelif/dds/PsCmds_PowerOn_In.hpp"
#include "brelif/dds/PsFunctionOperationalStateSv.hpp"
#include "brelif/dds/PsHealthSv.hpp"
#include "brelif/dds/PsMovementStatesSv.hpp"
#include "brelif/dds/PsPositionSetPointsSv.hpp"
#include "brelif/dds/PsStatusSv.hpp"
#include "brelif/dds/SaHealthSv.hpp"
#include "brelif/dds/SaStatusSv.hpp"

namespace brelif_samples {

namespace wire = ::generated::dds_::brelif;
using ::generated::dds_::kivif::CommonSvParameters;
using ::generated::dds_::vantif::MovementState;

inline CommonSvParameters common(const std::string& text = "ok")
{
    CommonSvParameters c;
    c.timestamp = 1.5;
    c.quality = true;
    c.display_value = text;
    return c;
}

// Element i is computed from first directly and not from its predecessor, so rounding errors do
// not add up. ramp<double>(6, 7.0, -1.0) gives 7, 6, 5, 4, 3, 2.
template <class E>
std::vector<E> ramp(std::size_t n, E first, E step)
{
    std::vector<E> v;
    for (std::size_t i = 0; i < n; ++i) {
        // For uint16_t the sum is formed in int and the cast reduces it modulo 65536.
        v.push_back(static_cast<E>(first + step * static_cast<E>(i)));
    }
    return v;
}

inline wire::PsStatusSv full(wire::PsStatusSv s)
{
    s.common = common("position system running");
    s.pact_length = ramp<double>(6, 0.25, 1.0);
    s.pact_motor_encoder = ramp<double>(6, -3.5, 0.5);
    s.pact_ext_encoder = ramp<double>(6, 100.0, 0.001);
    s.pact_screw_encoder = ramp<double>(6, 1e-9, 2.0);
    s.pact_setpoint = ramp<double>(6, 7.0, -1.0);
    s.pact_status = ramp<int32_t>(6, -3, 1);
    // 0xfffffff0 to 0xfffffff5 lie above the int32 range, so a detour through a signed type would
    // turn them negative.
    s.pact_health = ramp<uint32_t>(6, 0xfffffff0u, 1);
    s.linear_encoders_initialized = true;
    s.pact_safety_status = 0xbeef;
    s.pact_safety_health = 7;
    return s;
}

inline wire::SaStatusSv full(wire::SaStatusSv s)
{
    s.common = common("shape actuators");
    s.applied_force_setpoint = ramp<double>(15, 1.0, 0.5);
    s.applied_force_setpoint_time = 1.7e9;
    s.actuator_length = ramp<double>(15, -1.0, 0.125);
    s.actuator_force = ramp<double>(15, 40.0, -3.0);
    s.actuator_status = ramp<int32_t>(15, -7, 1);
    s.actuator_health = ramp<uint32_t>(15, 1, 3);
    return s;
}

inline wire::SaHealthSv full(wire::SaHealthSv s)
{
    s.common = common();
    s.field_device_health = ramp<uint16_t>(70, 1, 3);
    s.global_status = ramp<int32_t>(15, -1, 1);
    s.global_health = 3;
    s.temperature_cell = ramp<float>(9, 20.5f, 0.25f);
    // 0.1 is not exact in binary, so compare these with another sample built here, not with
    // decimal literals.
    s.acceleration_min = ramp<double>(6, -1.0, 0.1);
    s.acceleration_max = ramp<double>(6, 1.0, 0.1);
    s.position_against_cell_max = ramp<double>(6, 5.0, 0.5);
    s.position_against_cell_min = ramp<double>(6, -5.0, 0.5);
    s.degraded_mode = true;
    return s;
}

inline wire::PsHealthSv full(wire::PsHealthSv s)
{
    s.common = common();
    // Twelve values: 65530 to 65535, then 0 to 5.
    s.field_device_health = ramp<uint16_t>(12, 65530, 1);  // wraps through 0
    s.global_status = 1;
    s.global_health = 2;
    s.temperature_hexapod = ramp<float>(6, -10.0f, 4.5f);
    s.degraded_mode = true;
    s.encoder_fail = {true, false, false, true, true, false};
    return s;
}

inline wire::PsMovementStatesSv full(wire::PsMovementStatesSv s)
{
    // Replaces the default "ok", so that an empty string is covered too.
    s.common = common("");
    s.pact_movement_state = MovementState::in_position;
    s.actuators_movement_states = {MovementState::moving, MovementState::not_moving, MovementState::in_position,
                                   MovementState::moving, MovementState::moving,     MovementState::not_moving};
    return s;
}

inline wire::PsFunctionOperationalStateSv full(wire::PsFunctionOperationalStateSv s)
{
    // 300 characters need more than one byte for their length and do not fit a small-string
    // buffer.
    s.common = common(std::string(300, 'd'));
    s.state = std::string(300, 's');
    return s;
}

inline wire::PsPositionSetPointsSv full(wire::PsPositionSetPointsSv s)
{
    s.absolute = true;
    s.setpoint_vector = ramp<double>(6, 0.5, 0.5);
    return s;
}

inline wire::LegPositionSetPoints full(wire::LegPositionSetPoints s)
{
    s.absolute = true;
    s.setpoint_vector = ramp<double>(15, -2.0, 0.25);
    return s;
}

inline wire::PsCmds_PowerOn_In full(wire::PsCmds_PowerOn_In s)
{
    s.dummy = 0xa5;
    return s;
}

// Has to stay below the overloads. The sample types live in another namespace, so
// argument-dependent lookup does not search this one, and an overload declared further down would
// not be found.
template <class T>
T full()
{
    return full(T{});
}

}  // namespace brelif_samples
