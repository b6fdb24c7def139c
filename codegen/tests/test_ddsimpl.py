"""DDS adapter facts: which structures get an adapter and how each member is held."""
import pytest

from definitions import BRELIF as BRELIF_XML, BRELVUSKIF as BRELVUSKIF_XML

import model
from facts import ddsimpl

BRELIF = model.build(BRELIF_XML)
BRELVUSKIF = model.build(BRELVUSKIF_XML)


def member(pkg, struct, name):
    return [m for m in pkg.struct(struct).members if m.name == name][0]


def test_adapted_structures():
    assert len(ddsimpl.structures(BRELIF.package)) == 21
    assert [s.name for s in ddsimpl.structures(BRELVUSKIF.package)] == ["TrackSv", "SiteData"]
    # Of the sibling packages only what interface types embed.
    assert [s.name for s in ddsimpl.structures(BRELIF.find_package("kivif"))] == ["CommonSvParameters"]
    assert ddsimpl.structures(BRELIF.find_package("vantif")) == []


ICD = "::tarn::mox::icd::dds::"

# (structure, member, holding, field type) over every member kind
KINDS = [
    ("PsStatusSv", "common", "structure",
     ICD + "Structure<::kivif::CommonSvParameters, ::generated::dds_::kivif::CommonSvParameters>"),
    ("PsStatusSv", "pact_length", "sequence", ICD + "NoCopySequence<double, std::vector<double>>"),
    ("PsStatusSv", "pact_status", "sequence", ICD + "NoCopySequence<int, std::vector<int32_t>>"),
    ("PsStatusSv", "pact_health", "sequence", ICD + "NoCopySequence<unsigned int, std::vector<uint32_t>>"),
    ("SaHealthSv", "field_device_health", "sequence",
     ICD + "NoCopySequence<unsigned short, std::vector<uint16_t>>"),
    ("PsHealthSv", "temperature_hexapod", "sequence", ICD + "NoCopySequence<float, std::vector<float>>"),
    ("PsHealthSv", "encoder_fail", "sequence", ICD + "NoCopySequence<bool, std::vector<bool>>"),
    ("PsMovementStatesSv", "actuators_movement_states", "mirror",
     ICD + "MirroredSequence<::vantif::MovementState, ::generated::dds_::vantif::MovementState>"),
    ("PsMovementStatesSv", "pact_movement_state", "pointer", "::generated::dds_::vantif::MovementState*"),
    ("PsStatusSv", "linear_encoders_initialized", "pointer", "bool*"),
    ("PsStatusSv", "pact_safety_health", "pointer", "uint16_t*"),
    ("PsModeSv", "mode", "pointer", "int32_t*"),
    ("PsKinematicsSv", "applied_setpoint_timestamp", "pointer", "double*"),
    ("PsFunctionOperationalStateSv", "state", "pointer", "std::string*"),
]


@pytest.mark.parametrize("struct,name,holding,field_type", KINDS)
def test_member_kinds(struct, name, holding, field_type):
    m = member(BRELIF.package, struct, name)
    assert ddsimpl.holding(m) == holding
    assert ddsimpl.field_type(m) == field_type


def test_enumerations_are_converted_both_ways_and_nothing_else():
    e = member(BRELIF.package, "PsMovementStatesSv", "pact_movement_state")
    assert ddsimpl.read(e, "*p") == "static_cast<::vantif::MovementState>(*p)"
    assert ddsimpl.write(e, "v") == "static_cast<::generated::dds_::vantif::MovementState>(v)"
    d = member(BRELIF.package, "PsModeSv", "mode")
    assert (ddsimpl.read(d, "*p"), ddsimpl.write(d, "v")) == ("*p", "v")


def test_fields_and_headers():
    health = BRELIF.package.struct("PsHealthSv")
    assert [m.name for m in ddsimpl.fields(health)] == [m.name for m in health.members]
    assert ddsimpl.helper_headers(health) == ["mox/dds/icd/Structure.hpp", "mox/dds/icd/NoCopySequence.hpp"]
    assert ddsimpl.nested_headers(health) == ["kivif/ddsimpl/CommonSvParameters.hpp"]
    site = BRELVUSKIF.package.struct("SiteData")
    assert ddsimpl.helper_headers(site) == [] and ddsimpl.nested_headers(site) == []
    assert ddsimpl.qualified(site) == "::generated::ddsimpl::brelvuskif::SiteData"
    assert ddsimpl.model_type(site) == "::brelvuskif::SiteData"
