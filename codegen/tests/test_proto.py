"""Protobuf facts: the schema of interface A as messages, fields and enumeration."""
import os
import shutil
import subprocess
import sys

import pytest

from definitions import BRELIF, HERE, ROOT

import model
from facts import proto

CMN = ".generated.wql.kivif.CommonSvParameters"
MS = ".generated.wql.vantif.MovementState"
BR = ".generated.wql.brelif."


@pytest.fixture(scope="module")
def schema():
    return proto.schema(model.build(BRELIF).package)


def fields(msg):
    return [(f.number, f.name, f.label, f.type) for f in msg.fields]


def test_file(schema):
    assert schema.file_name == "Brelif.proto"
    assert schema.package == "generated.wql.brelif"
    assert schema.imports == ("wql.proto", "moxTypes.proto", "Vantif.proto", "Kivif.proto")
    assert [(e.name, e.values) for e in schema.enums] == [
        ("ActuationMode", [("disabled", 0), ("mirrorpos", 1), ("legpos", 2)])]


def test_message_order(schema):
    names = [m.name for m in schema.messages]
    assert len(names) == 79
    # (position counted from 1, name)
    for pos, name in [(1, "LcsPtpStatusSv"), (11, "PsPositionSetPointsSv"), (12, "PsCmds_PowerOn_In"),
                      (24, "PsCmds_InitLinearEncoders_In"), (25, "PsCmds_Call"), (26, "PsCmds_Request"),
                      (27, "PsCmds_PowerOn_Out"), (39, "PsCmds_InitLinearEncoders_Out"), (40, "PsCmds_Return"),
                      (41, "PsCmds_Reply"), (42, "SaMovementStatesSv"), (50, "MirrorShapeSetPoints"),
                      (51, "LegPositionSetPoints"), (52, "SaCmds_SetMirrorShape_In"), (63, "SaCmds_GetStateFunction_In"),
                      (64, "SaCmds_Call"), (65, "SaCmds_Request"), (66, "SaCmds_SetMirrorShape_Out"),
                      (77, "SaCmds_GetStateFunction_Out"), (78, "SaCmds_Return"), (79, "SaCmds_Reply")]:
        assert names[pos - 1] == name
    assert sum(1 for m in schema.messages if not m.fields) == 19


STRUCTURES = [
    ("PsStatusSv", [
        (1, "common", "required", CMN), (2, "pact_length", "repeated", "double"),
        (3, "pact_motor_encoder", "repeated", "double"), (4, "pact_ext_encoder", "repeated", "double"),
        (5, "pact_screw_encoder", "repeated", "double"), (6, "pact_setpoint", "repeated", "double"),
        (7, "pact_status", "repeated", "sfixed32"), (8, "pact_health", "repeated", "fixed32"),
        (9, "linear_encoders_initialized", "required", "bool"), (10, "pact_safety_status", "required", "uint32"),
        (11, "pact_safety_health", "required", "uint32")]),
    ("PsHealthSv", [
        (1, "common", "required", CMN), (2, "field_device_health", "repeated", "uint32"),
        (3, "global_status", "required", "uint32"), (4, "global_health", "required", "uint32"),
        (5, "temperature_hexapod", "repeated", "float"), (6, "degraded_mode", "required", "bool"),
        (7, "encoder_fail", "repeated", "bool")]),
    ("PsMovementStatesSv", [
        (1, "common", "required", CMN), (2, "pact_movement_state", "required", MS),
        (3, "actuators_movement_states", "repeated", MS)]),
    ("PsFunctionOperationalStateSv", [(1, "common", "required", CMN), (2, "state", "required", "string")]),
    ("PsPositionSetPointsSv", [(1, "absolute", "required", "bool"), (2, "setpoint_vector", "repeated", "double")]),
    ("SaHealthSv", [
        (1, "common", "required", CMN), (2, "field_device_health", "repeated", "uint32"),
        (3, "global_status", "repeated", "sfixed32"), (4, "global_health", "required", "uint32"),
        (5, "temperature_cell", "repeated", "float"), (6, "acceleration_min", "repeated", "double"),
        (7, "acceleration_max", "repeated", "double"), (8, "position_against_cell_max", "repeated", "double"),
        (9, "position_against_cell_min", "repeated", "double"), (10, "degraded_mode", "required", "bool")]),
    ("SaStatusSv", [
        (1, "common", "required", CMN), (2, "applied_force_setpoint", "repeated", "double"),
        (3, "applied_force_setpoint_time", "required", "double"), (4, "actuator_length", "repeated", "double"),
        (5, "actuator_force", "repeated", "double"), (6, "actuator_status", "repeated", "sfixed32"),
        (7, "actuator_health", "repeated", "fixed32")]),
    ("MirrorShapeSetPoints", [(1, "modal_basis", "repeated", "double")]),
    ("LegPositionSetPoints", [(1, "absolute", "required", "bool"), (2, "setpoint_vector", "repeated", "double")]),
]


@pytest.mark.parametrize("name,expected", STRUCTURES, ids=[s[0] for s in STRUCTURES])
def test_structure_fields(schema, name, expected):
    assert fields(schema.message(name)) == expected


def test_every_repeated_field_packed_and_only_those(schema):
    for msg in schema.messages:
        for f in msg.fields:
            assert f.packed == (f.label == "repeated"), (msg.name, f.name)


def test_common_is_field_one_wherever_present(schema):
    with_common = [m for m in schema.messages if any(f.name == "common" for f in m.fields)]
    assert len(with_common) == 18
    assert all(m.fields[0] == proto.Field(1, "common", "required", CMN, "message") for m in with_common)


CASES = [  # service, method, case number
    ("PsCmds", "PowerOn", 1), ("PsCmds", "SetMirrorPosition", 3), ("PsCmds", "SetActuationMode", 8),
    ("PsCmds", "SetLegPosition", 11), ("PsCmds", "GetStateFunction", 12), ("PsCmds", "InitLinearEncoders", 13),
    ("SaCmds", "SetMirrorShape", 1), ("SaCmds", "SetLegPosition", 2), ("SaCmds", "PowerOn", 3),
    ("SaCmds", "SetActuationMode", 6), ("SaCmds", "GetStateFunction", 12),
]


@pytest.mark.parametrize("service,method,case", CASES)
def test_oneof_cases(schema, service, method, case):
    for suffix, oneof, part in (("_Call", "request", "_In"), ("_Return", "reply", "_Out")):
        msg = schema.message(service + suffix)
        assert msg.oneof == oneof
        f = [f for f in msg.fields if f.name == method][0]
        assert (f.number, f.label, f.type, f.oneof) == (
            case, "optional", BR + "%s_%s%s" % (service, method, part), oneof)


def test_service_messages(schema):
    assert fields(schema.message("PsCmds_Request")) == [
        (1, "header", "required", ".tarn.mox.wql.rr.RequestHeader"), (2, "data", "required", BR + "PsCmds_Call")]
    assert fields(schema.message("SaCmds_Reply")) == [
        (1, "header", "required", ".tarn.mox.wql.rr.ReplyHeader"), (2, "data", "optional", BR + "SaCmds_Return")]
    assert fields(schema.message("PsCmds_SetMirrorPosition_In")) == [
        (1, "set_points", "required", BR + "PsPositionSetPointsSv")]
    assert fields(schema.message("SaCmds_SetLegPosition_In")) == [
        (1, "set_points", "required", BR + "LegPositionSetPoints")]
    assert fields(schema.message("SaCmds_SetMirrorShape_In")) == [
        (1, "set_points", "required", BR + "MirrorShapeSetPoints")]
    assert fields(schema.message("PsCmds_SetActuationMode_In")) == [
        (1, "mode", "required", BR + "ActuationMode")]
    outs = [m for m in schema.messages if m.name.endswith("_Out")]
    assert len(outs) == 25
    assert all(fields(m) == [(1, "retval", "optional", "string"),
                             (2, "exKivException", "optional", ".generated.wql.kivif.KivException")] for m in outs)


def test_enum_fields_known_for_guards(schema):
    guarded = {(m.name, f.name) for m in schema.messages for f in m.enum_fields}
    assert guarded == {
        ("PsMovementStatesSv", "pact_movement_state"), ("PsMovementStatesSv", "actuators_movement_states"),
        ("SaMovementStatesSv", "wh_movement_state"), ("SaMovementStatesSv", "actuators_movement_states"),
        ("PsCmds_SetActuationMode_In", "mode"), ("SaCmds_SetActuationMode_In", "mode")}
    assert schema.message("PsCmds_Call").fields[0].accessor == "poweron"
    assert schema.message("PsCmds_PowerOn_Out").fields[1].accessor == "exkivexception"
    assert schema.message("PsCmds_SetActuationMode_In").fields[0].cpp_type == "::generated::wql::brelif::ActuationMode"


@pytest.mark.skipif(shutil.which("protoc") is None, reason="protoc not installed")
def test_rendered_schema_is_accepted_by_protoc(tmp_path):
    gen = os.path.join(os.path.dirname(HERE), "generate.py")
    subprocess.run([sys.executable, gen, "--xml", BRELIF, "--outdir", str(tmp_path),
                    "--render", "wql/schema.proto.j2 once Brelif.proto"], check=True)
    text = (tmp_path / "Brelif.proto").read_text()
    assert "required .generated.wql.kivif.CommonSvParameters common = 1;" in text
    assert "repeated sfixed32 pact_status = 7 [packed = true];" in text
    platform = os.path.join(ROOT, "platform")
    dirs = [os.path.join(platform, d) for d in ("wql/proto", "vantif/wql/proto", "kivif/wql/proto")]
    args = ["protoc", "-I", str(tmp_path)] + ["-I" + d for d in dirs]
    out = tmp_path / "Brelif.desc"
    subprocess.run(args + ["--descriptor_set_out=" + str(out), "Brelif.proto"], check=True,
                   capture_output=True)
    assert out.stat().st_size > 0


def test_command_without_exception_is_refused():
    pkg = model.build(BRELIF).package
    meth = pkg.interfaces[0].methods[0]
    meth.throws = ""
    with pytest.raises(model.ModelError, match="must declare their exception"):
        proto.schema(pkg)
