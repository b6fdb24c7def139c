/*
 * Fills a model entity from a single number and checks an entity against the same number. Two ends
 * of a connection that agree on base need to share nothing else, and a value changed in fillStatus
 * has to be changed in holdsStatus where that compares it.
 */
#pragma once
// A PsStatusSv with every array full (six legs), for the tests and benchmarks
// that carry samples end to end.

#include <string>

#include "brelif/PsStatusSv.hpp"
#include "mox/utility/shared_vector.hpp"

namespace brelif_dds_test {

inline void fillStatus(brelif::PsStatusSv& s, double base)
{
    using tarn::mox::make_shared_vector;
    // The header is written through the object getCommon hands out, so s must already have one.
    s.getCommon()->setTimestamp(base);
    s.getCommon()->setQuality(true);
    // The cast drops the fraction: base 7.9 gives "status 7".
    s.getCommon()->setDisplay_value("status " + std::to_string(static_cast<int>(base)));
    s.setPact_length(make_shared_vector<const double>({base + 1, base + 2, base + 3, base + 4, base + 5, base + 6}));
    s.setPact_motor_encoder(make_shared_vector<const double>({base, base, base, base, base, base}));
    s.setPact_ext_encoder(make_shared_vector<const double>({1, 2, 3, 4, 5, 6}));
    s.setPact_screw_encoder(make_shared_vector<const double>({6, 5, 4, 3, 2, 1}));
    s.setPact_setpoint(make_shared_vector<const double>({0.5, 0.5, 0.5, 0.5, 0.5, 0.5}));
    s.setPact_status(make_shared_vector<const int>({-1, 0, 1, 2, 3, 4}));
    s.setPact_health(make_shared_vector<const unsigned int>({7, 7, 7, 7, 7, 4000000000u}));
    s.setLinear_encoders_initialized(true);
    s.setPact_safety_status(12);
    s.setPact_safety_health(65535);
}

// The arrays are whole and carry what fillStatus put there.
inline bool holdsStatus(const brelif::PsStatusSv& s, double base)
{
    const auto length = s.getPact_length();
    const auto health = s.getPact_health();
    // Sizes are tested before elements are read, so a short array gives false and is not indexed
    // past its end.
    return s.getCommon()->getTimestamp() == base && s.getCommon()->getQuality() &&
           s.getCommon()->getDisplay_value() == "status " + std::to_string(static_cast<int>(base)) &&
           length.size() == 6 && length[0] == base + 1 && length[5] == base + 6 && s.getPact_status().size() == 6 &&
           s.getPact_status()[0] == -1 && health.size() == 6 && health[5] == 4000000000u &&
           s.getLinear_encoders_initialized() && s.getPact_safety_status() == 12 && s.getPact_safety_health() == 65535;
}

}  // namespace brelif_dds_test
