"""XTypes facts: registry names and the registration steps of every member."""
import pytest

from definitions import BRELIF, BRELVUSKIF

import model
from facts import dds, xtypes


@pytest.fixture(scope="module")
def brelif():
    return model.build(BRELIF)


def by_name(package, name):
    return [s for s in dds.structures(package) if s.name == name][0]


def test_anonymous_names_of_interface_a_in_first_use_order(brelif):
    assert xtypes.anonymous_names(brelif.package) == [
        "anonymous_sequence_double_6",
        "anonymous_sequence_int32_t_6",
        "anonymous_sequence_uint32_t_6",
        "anonymous_sequence_uint16_t_12",
        "anonymous_sequence_float_6",
        "anonymous_sequence_bool_6",
        "anonymous_sequence_generated_dds__vantif_MovementState_6",
        "anonymous_string_unbounded",
        "anonymous_sequence_generated_dds__vantif_MovementState_15",
        "anonymous_sequence_double_15",
        "anonymous_sequence_uint16_t_70",
        "anonymous_sequence_int32_t_15",
        "anonymous_sequence_float_9",
        "anonymous_sequence_uint32_t_15",
    ]


def test_the_string_is_the_siblings_too(brelif):
    assert xtypes.anonymous_names(brelif.find_package("kivif")) == ["anonymous_string_unbounded"]
    assert xtypes.anonymous_names(model.build(BRELVUSKIF).package) == ["anonymous_string_unbounded"]


def test_ps_status_sv_steps(brelif):
    steps = xtypes.steps(by_name(brelif.package, "PsStatusSv"))
    assert [(s.id, s.name, s.role, s.registry_name) for s in steps] == [
        (0, "common", "named", "generated::dds_::kivif::CommonSvParameters"),
        (1, "pact_length", "sequence", "anonymous_sequence_double_6"),
        (2, "pact_motor_encoder", "sequence", "anonymous_sequence_double_6"),
        (3, "pact_ext_encoder", "sequence", "anonymous_sequence_double_6"),
        (4, "pact_screw_encoder", "sequence", "anonymous_sequence_double_6"),
        (5, "pact_setpoint", "sequence", "anonymous_sequence_double_6"),
        (6, "pact_status", "sequence", "anonymous_sequence_int32_t_6"),
        (7, "pact_health", "sequence", "anonymous_sequence_uint32_t_6"),
        (8, "linear_encoders_initialized", "primitive", "bool"),
        (9, "pact_safety_status", "primitive", "uint16_t"),
        (10, "pact_safety_health", "primitive", "uint16_t"),
    ]
    assert steps[0].named.function == "::generated::dds_::kivif::register_CommonSvParameters_type_identifier"
    assert (steps[1].element, steps[1].bound, steps[1].named) == ("double", 6, None)


def test_movement_state_members_go_through_the_sibling_function(brelif):
    steps = xtypes.steps(by_name(brelif.package, "SaMovementStatesSv"))
    function = "::generated::dds_::vantif::register_MovementState_type_identifier"
    assert (steps[1].role, steps[1].named.function) == ("named", function)
    assert (steps[2].role, steps[2].named.function, steps[2].element, steps[2].bound) == \
        ("sequence", function, None, 15)
    assert steps[2].named.registry_name == "generated::dds_::vantif::MovementState"


def test_request_types_have_one_octet_member(brelif):
    requests = [s for s in dds.structures(brelif.package) if s.name.endswith("_In")]
    assert len(requests) == 25
    for r in requests:
        assert [(s.id, s.name, s.role, s.registry_name) for s in xtypes.steps(r)] == \
            [(0, "dummy", "primitive", "octet")]


def test_every_primitive_has_a_registry_name_and_a_name_part():
    kinds = {"boolean", "octet", "int32_t", "uint32_t", "uint16_t", "float", "double"}
    assert set(xtypes.PRIMITIVE_NAMES) == kinds == set(xtypes.ELEMENT_PARTS)
    assert xtypes.ELEMENT_PARTS["octet"] == "byte" and xtypes.PRIMITIVE_NAMES["octet"] == "octet"


def test_own_package_structures_are_registered_in_place(brelif):
    kivif = brelif.find_package("kivif")
    steps = xtypes.steps(kivif.struct("KivBasicSv"))
    assert steps[0].named.function == "::generated::dds_::kivif::register_CommonSvParameters_type_identifier"
    assert xtypes.sibling_headers(kivif) == []
    assert xtypes.sibling_headers(brelif.package) == ["kivif/dds/TypeObjectSupport.hpp",
                                                      "vantif/dds/TypeObjectSupport.hpp"]


def test_enumeration_literals_and_names(brelif):
    e = brelif.package.enums[0]
    assert xtypes.registry_name(e) == "generated::dds_::brelif::ActuationMode"
    assert xtypes.literals(e) == [("disabled", 0), ("mirrorpos", 1), ("legpos", 2)]


def test_log_source():
    assert xtypes.log_source(model.Package("brelif")) == "brelif/src/Brelif_DdsTypeObjectSupport"
    assert xtypes.log_source(model.Package("brelvuskif")) == "brelvuskif/src/Brelvuskif_DdsTypeObjectSupport"


def test_a_bound_beyond_8_bits_is_refused():
    m = model.Member("wide", "double", None, 256, kind="basic")
    s = model.Struct("Wide", "brelif", [m], {})
    with pytest.raises(xtypes.XtypesError):
        xtypes.steps(s)
