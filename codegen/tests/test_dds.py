"""DDS facts: the structures of each package, their maximum sizes and
boundedness, against the tables the interfaces are published with."""
import os
import subprocess
import sys

from definitions import BRELIF, BRELVUSKIF, HERE

import model
from facts import dds


# type: (maximum serialized size, bounded)
BRELIF_TOPICS = {
    "LcsPtpStatusSv": (288, False),
    "PsStatusSv": (628, False),
    "PsKinematicsSv": (516, False),
    "PsHealthSv": (360, False),
    "PsMovementStatesSv": (316, False),
    "PsModeSv": (288, False),
    "PsPowerStateSv": (288, False),
    "PsParamForCorrectionsSv": (300, False),
    "PsCorrectedMirrorPosSv": (340, False),
    "PsFunctionOperationalStateSv": (544, False),
    "PsPositionSetPointsSv": (68, True),
    "SaMovementStatesSv": (352, False),
    "SaFunctionOperationalStateSv": (544, False),
    "SaModeSv": (288, False),
    "SaPowerStateSv": (288, False),
    "SaForceCorrectionSv": (412, False),
    "SaCorrectedActuatorForceSv": (412, False),
    "SaHealthSv": (760, False),
    "SaStatusSv": (804, False),
    "MirrorShapeSetPoints": (132, True),
    "LegPositionSetPoints": (140, True),
}

BRELIF_REQUESTS = [
    "PsCmds_PowerOn_In", "PsCmds_PowerOff_In", "PsCmds_SetMirrorPosition_In", "PsCmds_EnableFunction_In",
    "PsCmds_Stop_In", "PsCmds_DisableFunction_In", "PsCmds_InitFunction_In", "PsCmds_SetActuationMode_In",
    "PsCmds_DegradedModeOn_In", "PsCmds_DegradedModeOff_In", "PsCmds_SetLegPosition_In",
    "PsCmds_GetStateFunction_In", "PsCmds_InitLinearEncoders_In", "SaCmds_SetMirrorShape_In",
    "SaCmds_SetLegPosition_In", "SaCmds_PowerOn_In", "SaCmds_PowerOff_In", "SaCmds_Stop_In",
    "SaCmds_SetActuationMode_In", "SaCmds_DegradedModeOn_In", "SaCmds_DegradedModeOff_In",
    "SaCmds_EnableFunction_In", "SaCmds_DisableFunction_In", "SaCmds_InitFunction_In",
    "SaCmds_GetStateFunction_In",
]

BRELVUSKIF_TOPICS = {"TrackSv": (580, False), "SiteData": (116, True)}


def facts_of(path, package=None):
    m = model.build(path)
    pkg = m.find_package(package) if package else m.package
    return {s.name: (dds.max_size(m, s), dds.is_bounded(m, s)) for s in dds.structures(pkg)}, pkg


def test_brelif_structures_sizes_and_boundedness():
    facts, pkg = facts_of(BRELIF)
    expected = dict(BRELIF_TOPICS)
    expected.update({name: (12, True) for name in BRELIF_REQUESTS})
    assert facts == expected
    # topic structures first, then the requests in method order
    assert [s.name for s in dds.structures(pkg)] == list(BRELIF_TOPICS) + BRELIF_REQUESTS


def test_brelvuskif_structures_sizes_and_boundedness():
    facts, _ = facts_of(BRELVUSKIF)
    assert facts == BRELVUSKIF_TOPICS


def test_sibling_packages_have_no_request_types():
    facts, _ = facts_of(BRELIF, "kivif")
    assert facts == {"CommonSvParameters": (284, False), "KivBasicSv": (288, False)}
    facts, _ = facts_of(BRELIF, "vantif")
    assert facts == {"EmptyStrucure": (12, True)}


def test_sample_member_types():
    m = model.build(BRELIF)
    pkg = m.package
    types = {(s.name, mem.name): dds.cpp_type(mem) for s in dds.structures(pkg) for mem in s.members}
    assert types[("PsStatusSv", "common")] == "::generated::dds_::kivif::CommonSvParameters"
    assert types[("PsStatusSv", "pact_status")] == "std::vector<int32_t>"
    assert types[("PsStatusSv", "pact_safety_health")] == "uint16_t"
    assert types[("PsHealthSv", "encoder_fail")] == "std::vector<bool>"
    assert types[("SaMovementStatesSv", "actuators_movement_states")] == \
        "std::vector<::generated::dds_::vantif::MovementState>"
    assert types[("PsFunctionOperationalStateSv", "state")] == "std::string"
    assert types[("PsCmds_PowerOn_In", "dummy")] == "uint8_t"
    assert dds.type_name(pkg.struct("PsStatusSv")) == "generated::dds_::brelif::PsStatusSv"


def test_render_per_facts_function(tmp_path):
    gen = os.path.join(os.path.dirname(HERE), "generate.py")
    args = [sys.executable, gen, "--xml", BRELIF, "--outdir", str(tmp_path),
            "--render", "dds/sample.hpp.j2 dds.structures include/{package}/dds/{name}.hpp"]
    listed = subprocess.run(args + ["--list"], check=True, capture_output=True, text=True).stdout.strip().split(";")
    assert len(listed) == 46
    subprocess.run(args, check=True)
    text = (tmp_path / "include" / "brelif" / "dds" / "SaCmds_Stop_In.hpp").read_text()
    assert "struct SaCmds_Stop_In {" in text and "uint8_t dummy{0};" in text
