"""wql adapter facts: the accessor kind of every member of interface A, the
names the adapters are built from, and the types that wrap a request's message."""
import collections

import pytest

from definitions import BRELIF, BRELIF_SIDE, BRELVUSKIF, KIVIF

import model
from facts import wqlimpl


@pytest.fixture(scope="module")
def brelif():
    return model.build(BRELIF, BRELIF_SIDE)


def kinds(pkg, struct):
    return [(mb.name, wqlimpl.kind(mb)) for mb in pkg.struct(struct).members]


def test_every_member_kind(brelif):
    pkg = brelif.package
    assert kinds(pkg, "PsStatusSv") == [
        ("common", "common"),
        ("pact_length", "view"), ("pact_motor_encoder", "view"), ("pact_ext_encoder", "view"),
        ("pact_screw_encoder", "view"), ("pact_setpoint", "view"),
        ("pact_status", "view"), ("pact_health", "view"),
        ("linear_encoders_initialized", "scalar"),
        ("pact_safety_status", "uint16_scalar"), ("pact_safety_health", "uint16_scalar"),
    ]
    assert kinds(pkg, "PsHealthSv") == [
        ("common", "common"), ("field_device_health", "uint16_array"), ("global_status", "uint16_scalar"),
        ("global_health", "uint16_scalar"), ("temperature_hexapod", "view"), ("degraded_mode", "scalar"),
        ("encoder_fail", "bool_array"),
    ]
    assert kinds(pkg, "SaMovementStatesSv") == [
        ("common", "common"), ("wh_movement_state", "enum_scalar"), ("actuators_movement_states", "enum_array"),
    ]
    assert kinds(pkg, "PsFunctionOperationalStateSv")[1] == ("state", "string")
    assert kinds(pkg, "SaHealthSv")[2] == ("global_status", "view")  # int32_t[15] here, uint16_t in PsHealthSv


def test_member_counts_of_interface_a(brelif):
    pkg = brelif.package
    members = [mb for s in pkg.structs for mb in s.members if not mb.is_common]
    assert len(members) == 57
    assert sum(1 for mb in members if mb.has_swap) == 32
    counted = collections.Counter(wqlimpl.kind(mb) for mb in members)
    assert counted == {"view": 29, "uint16_array": 2, "bool_array": 1, "enum_array": 2,
                       "scalar": 14, "uint16_scalar": 5, "enum_scalar": 2, "string": 2}


def test_names(brelif):
    pkg = brelif.package
    s = pkg.struct("PsStatusSv")
    assert wqlimpl.message_class(s) == "::generated::wql::brelif::PsStatusSv"
    assert wqlimpl.adapter_header(s.qualified) == "brelif/wql/PsStatusSvImpl.hpp"
    assert wqlimpl.adapter_class("kivif::CommonSvParameters") == "::kivif::wql::CommonSvParametersImpl"
    assert wqlimpl.pb_header(pkg) == "Brelif.pb.h"
    assert wqlimpl.umbrella_header(pkg) == "brelif/wql/BrelifWqlImpl.hpp"
    states = pkg.struct("PsMovementStatesSv").members[1]
    assert wqlimpl.proto_enum(states) == "::generated::wql::vantif::MovementState"
    assert wqlimpl.field(pkg.struct("PsKinematicsSv").members[4]) == "mirror_pos_avarage"
    assert wqlimpl.type_hash(brelif, s) == 0xCB3EFE88


def test_only_command_arguments_wrap(brelif):
    pkg = brelif.package
    assert wqlimpl.command_arguments(pkg) == ["PsPositionSetPointsSv", "MirrorShapeSetPoints", "LegPositionSetPoints"]
    assert [s.name for s in pkg.structs if wqlimpl.wraps(pkg, s)] == wqlimpl.command_arguments(pkg)
    assert not any(s.has_common for s in pkg.structs if wqlimpl.wraps(pkg, s))


def test_missing_type_hash_is_an_error(brelif):
    bare = model.build(BRELIF)
    with pytest.raises(model.ModelError, match="PsModeSv"):
        wqlimpl.type_hash(bare, bare.package.struct("PsModeSv"))


def test_unsupported_members_are_errors():
    nested = model.Member("inner", "nonBasic", "brelif::PsModeSv", None, kind="struct")
    with pytest.raises(model.ModelError, match="inner"):
        wqlimpl.kind(nested)


def test_common_parameters_view_their_holder_and_carry_no_type_hash(brelif):
    kivif = model.build(KIVIF).package
    common = kivif.struct("CommonSvParameters")
    assert wqlimpl.nested_only(common) and wqlimpl.wraps(kivif, common)
    assert not any(wqlimpl.nested_only(s) for s in brelif.package.structs)


def test_kivif_definition_agrees_with_the_copies_the_interfaces_include():
    def shape(pkg):
        return ([(s.name, [(mb.name, mb.type, mb.length) for mb in s.members]) for s in pkg.structs
                 if s.name == "CommonSvParameters"],
                [(e.name, [(mb.name, mb.type) for mb in e.members]) for e in pkg.exceptions])
    own = shape(model.build(KIVIF).package)
    assert own == shape(model.build(BRELIF).find_package("kivif"))
    assert own == shape(model.build(BRELVUSKIF).find_package("kivif"))
    assert [e.name for e in model.build(KIVIF).package.exceptions] == ["KivException"]


def test_exceptions_carry_single_values_only():
    kivif = model.build(KIVIF).package
    assert [mb.name for mb in wqlimpl.exception_members(kivif.exceptions[0])] == ["desc"]
    for member in (model.Member("codes", "int32_t", None, 4, kind="basic"),
                   model.Member("level", "uint16_t", None, None, kind="basic")):
        with pytest.raises(model.ModelError, match=member.name):
            wqlimpl.exception_members(model.Exception_("Failed", "p", [member]))
