#pragma once

#include "pymoxcpp/pybind.hpp"

namespace pymoxcpp {

void bindRequestReply(pybind11::module_& m);

}  // namespace pymoxcpp
