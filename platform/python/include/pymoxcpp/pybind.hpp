#pragma once
// The one pybind11 include of every translation unit of the Python modules.
// Types declared opaque here cross as the classes that pymoxcpp registers,
// never as converted Python lists; the declaration must come before pybind11's
// STL conversions in every unit, so this header is included first.

#include <pybind11/pybind11.h>

#include "tarn/mox/Mox.hpp"
#include "tarn/mox/ps/qos/QoS.hpp"
#include "tarn/mox/rr/qos/QoS.hpp"

PYBIND11_MAKE_OPAQUE(tarn::mox::Mox::QoSList)
PYBIND11_MAKE_OPAQUE(tarn::mox::rr::qos::QoSList)

#include <pybind11/chrono.h>
#include <pybind11/stl.h>
