"""Module layout, docstrings, the enumeration, and import failures."""
import os
import pickle
import shutil
import subprocess
import sys

import pytest

import ModBrelif
import ModBrelvuskif
from conftest import A, B

TYPES_A = [
    "LcsPtpStatusSv", "PsStatusSv", "PsKinematicsSv", "PsHealthSv", "PsMovementStatesSv", "PsModeSv",
    "PsPowerStateSv", "PsParamForCorrectionsSv", "PsCorrectedMirrorPosSv", "PsFunctionOperationalStateSv",
    "PsPositionSetPointsSv", "SaMovementStatesSv", "SaFunctionOperationalStateSv", "SaModeSv", "SaPowerStateSv",
    "SaForceCorrectionSv", "SaCorrectedActuatorForceSv", "SaHealthSv", "SaStatusSv", "MirrorShapeSetPoints",
    "LegPositionSetPoints",
]
SUFFIXES = ["", "InstancePublisher", "Publisher", "DataEvent", "DataEventFilter", "LoanedDataEntity", "Subscriber",
            "MrvSubscriber"]


def public(module):
    return {n for n in dir(module) if not n.startswith("__")}


def test_top_level_modules_hold_only_their_submodule():
    assert public(ModBrelif) == {"BRELIf"}
    assert public(ModBrelvuskif) == {"BRELVuskif"}
    assert ModBrelif.__doc__ is None


def test_submodules_docs_and_classes():
    assert A.__doc__ == "Submodule"
    assert A.__name__ == "ModBrelif.BRELIf"
    assert sys.modules["ModBrelif.BRELIf"] is A
    assert A.PsCmds.__doc__ == "Submodule for PsCmds"
    assert A.SaCmds.__doc__ == "Submodule for SaCmds"
    for service in ("PsCmds", "SaCmds"):
        kinds = ("Sync", "Async", "SyncService", "AsyncService")
        assert list(vars(getattr(A, service)))[-4:] == [service + k for k in kinds]
        assert public(getattr(A, service)) == {service + k for k in kinds}
    expected = {t + s for t in TYPES_A for s in SUFFIXES}
    expected |= {"ActuationMode", "disabled", "mirrorpos", "legpos", "PsCmds", "SaCmds"}
    assert public(A) == expected
    assert B.__doc__ == "Submodule"
    assert public(B) == {t + s for t in ("TrackSv", "SiteData") for s in SUFFIXES}


def test_publisher_derives_from_instance_publisher():
    assert issubclass(A.PsStatusSvPublisher, A.PsStatusSvInstancePublisher)


def test_docstrings():
    assert A.PsStatusSv.getPact_length.__doc__.endswith("Return pact_length\n")
    assert A.PsStatusSv.swapPact_length.__doc__.endswith("Swap pact_length\n")
    assert A.PsStatusSv.getPact_lengthShape.__doc__.endswith("Return dimensions of the array\n")
    assert "() -> Tuple[int]" in A.PsStatusSv.getPact_lengthShape.__doc__
    assert A.PsKinematicsSv.getMirror_pos_avarage.__doc__.endswith("Return mirror_pos_avarage\n")
    assert A.PsStatusSvPublisher.createInstancePublisher.__doc__.endswith(
        "Create new instance of the Instance Publisher for PsStatusSv\n")
    assert A.SaHealthSvInstancePublisher.createDataEntity.__doc__.endswith("Create new SaHealthSv instance\n")
    assert A.PsStatusSvSubscriber.close.__doc__.strip().endswith("-> None")
    assert "publish(self: ModBrelif.BRELIf.PsStatusSvInstancePublisher" in A.PsStatusSvInstancePublisher.publish.__doc__
    assert B.TrackSvPublisher.createInstancePublisher.__doc__.endswith(
        "Create new instance of the Instance Publisher for TrackSv\n")


def test_actuation_mode():
    mode = A.ActuationMode
    assert A.legpos is mode.legpos
    assert [int(m) for m in (A.disabled, A.mirrorpos, A.legpos)] == [0, 1, 2]
    assert A.disabled == 0 and A.legpos == 2 and A.legpos != 1
    assert A.disabled != None  # noqa: E711
    assert mode(2) == A.legpos
    assert A.mirrorpos.value == 1 and A.mirrorpos.name == "mirrorpos"
    assert str(A.legpos) == "ActuationMode.legpos"
    assert repr(A.legpos) == "<ActuationMode.legpos: 2>"
    assert set(mode.__members__) == {"disabled", "mirrorpos", "legpos"}
    assert hash(A.legpos) == 2
    assert pickle.loads(pickle.dumps(A.mirrorpos)) == A.mirrorpos
    with pytest.raises(TypeError):
        A.mirrorpos < A.legpos  # noqa: B015
    with pytest.raises(TypeError):
        A.mirrorpos | A.legpos  # noqa: B015


@pytest.mark.parametrize("cls", [A.PsStatusSv, A.PsStatusSvPublisher, A.PsStatusSvSubscriber, A.SaHealthSvDataEvent,
                                 A.PsModeSvDataEventFilter, A.LegPositionSetPointsLoanedDataEntity,
                                 A.PsHealthSvMrvSubscriber, A.PsStatusSvInstancePublisher, B.SiteData])
def test_no_constructor(cls):
    with pytest.raises(TypeError) as raised:
        cls()
    assert str(raised.value) == "%s.%s: No constructor defined!" % (cls.__module__, cls.__name__)


def run_with_modules(tmp_path, leave_out, code):
    """Runs `code` in a new interpreter whose module directory lacks `leave_out`."""
    source = os.path.dirname(ModBrelif.__file__)
    for name in os.listdir(source):
        if name.endswith(".so") and not name.startswith(leave_out + "."):
            shutil.copy(os.path.join(source, name), tmp_path)
    env = dict(os.environ, PYTHONPATH=str(tmp_path))
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)


IMPORT_REPORT = """
import sys
try:
    import {module}
except ImportError as e:
    print("ImportError:", e, "| cause:", repr(e.__cause__))
print("imported:", sorted(m for m in ("pymoxcpp", "ModVantif", "ModKivif") if m in sys.modules))
print("submodule:", "{module}.{sub}" in sys.modules)
"""


def test_missing_kivif_module_fails_the_import_after_vantif(tmp_path):
    done = run_with_modules(tmp_path, "ModKivif", IMPORT_REPORT.format(module="ModBrelif", sub="BRELIf"))
    assert done.returncode == 0, done.stderr
    assert "ImportError: initialization failed | cause: ModuleNotFoundError" in done.stdout
    assert "'ModKivif'" in done.stdout
    assert "imported: ['ModVantif', 'pymoxcpp']" in done.stdout
    assert "submodule: False" in done.stdout


def test_interface_b_imports_without_vantif(tmp_path):
    code = "import ModBrelvuskif, sys; print('ModVantif' in sys.modules, ModBrelvuskif.BRELVuskif.__doc__)"
    done = run_with_modules(tmp_path, "ModVantif", code)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "False Submodule"
