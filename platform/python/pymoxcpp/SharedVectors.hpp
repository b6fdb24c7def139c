#pragma once
// The Python classes of tarn::mox::shared_vector<const E>.

#include "pymoxcpp/pybind.hpp"

namespace pymoxcpp {

void bindSharedVectors(pybind11::module_& m);

}  // namespace pymoxcpp
