#pragma once
// The PsStatusSv that the publish/subscribe benchmarks send: every member set
// and every array full, so that each sample carries the type's whole payload
// (python_pubsub_bench.py fills its samples alike).

#include "brelif/PsStatusSv.hpp"
#include "mox/utility/shared_vector.hpp"

namespace bench {

// The common part (time stamp 1.5, quality true, display value "bench"); the
// five double arrays (length, motor, external and screw encoders, set point)
// 1.1 to 6.6; status (int) and health (unsigned) 1 to 6; linear encoders
// initialised; safety status 1 and safety health 2. A round trip may then
// write its own values into an array, as the pure round trips do with the
// length.
inline void fillBenchValues(brelif::PsStatusSv& data)
{
    auto common = data.getCommon();
    common->setTimestamp(1.5);
    common->setQuality(true);
    common->setDisplay_value("bench");
    const auto six = tarn::mox::make_shared_vector<const double>({1.1, 2.2, 3.3, 4.4, 5.5, 6.6});
    data.setPact_length(six);
    data.setPact_motor_encoder(six);
    data.setPact_ext_encoder(six);
    data.setPact_screw_encoder(six);
    data.setPact_setpoint(six);
    data.setPact_status(tarn::mox::make_shared_vector<const int>({1, 2, 3, 4, 5, 6}));
    data.setPact_health(tarn::mox::make_shared_vector<const unsigned int>({1, 2, 3, 4, 5, 6}));
    data.setLinear_encoders_initialized(true);
    data.setPact_safety_status(1);
    data.setPact_safety_health(2);
}

}  // namespace bench
