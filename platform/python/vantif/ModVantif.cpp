// ModVantif: the Python module of the sibling package vantif (stand-in).

#include "pymoxcpp/pybind.hpp"

#include "vantif/MovementState.hpp"

namespace py = pybind11;

PYBIND11_MODULE(ModVantif, m)
{
    py::module_::import("pymoxcpp");
    py::enum_<vantif::MovementState>(m, "MovementState")
        .value("not_moving", vantif::not_moving)
        .value("moving", vantif::moving)
        .value("in_position", vantif::in_position)
        .export_values();
}
