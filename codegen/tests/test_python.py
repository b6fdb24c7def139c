import pytest

from definitions import BRELIF, BRELIF_SIDE, BRELVUSKIF

import model
from facts import python


@pytest.fixture(scope="module")
def brelif():
    return model.build(BRELIF, BRELIF_SIDE)


@pytest.fixture(scope="module")
def brelvuskif():
    return model.build(BRELVUSKIF, None)


def test_binders_number_types_and_services_in_definition_order(brelif):
    pkg = brelif.package
    names = {it.name: python.binder(pkg, it) for it in python.bound_items(pkg)}
    assert names["LcsPtpStatusSv"] == "bind_Brelif_0001"
    assert names["PsPositionSetPointsSv"] == "bind_Brelif_0011"
    assert names["PsCmds"] == "bind_Brelif_0012"
    assert names["SaMovementStatesSv"] == "bind_Brelif_0013"
    assert names["LegPositionSetPoints"] == "bind_Brelif_0022"
    assert names["SaCmds"] == "bind_Brelif_0023"
    assert len(names) == 23


def test_modules_and_imports(brelif, brelvuskif):
    assert python.module_name(brelif.package) == "ModBrelif"
    assert python.submodule(brelif.package) == "BRELIf"
    assert python.imports(brelif, brelif.package) == ["pymoxcpp", "ModVantif", "ModKivif"]
    assert python.module_name(brelvuskif.package) == "ModBrelvuskif"
    assert python.submodule(brelvuskif.package) == "BRELVuskif"
    assert python.imports(brelvuskif, brelvuskif.package) == ["pymoxcpp", "ModKivif"]


@pytest.mark.parametrize("struct, member, kind", [
    ("PsStatusSv", "common", "common"),
    ("PsStatusSv", "pact_length", "array"),
    ("PsStatusSv", "pact_safety_status", "scalar"),
    ("PsHealthSv", "encoder_fail", "array"),
    ("PsMovementStatesSv", "pact_movement_state", "enum"),
    ("PsMovementStatesSv", "actuators_movement_states", "enum_list"),
    ("PsFunctionOperationalStateSv", "state", "scalar"),
])
def test_accessor_kinds(brelif, struct, member, kind):
    mb = next(m for m in brelif.package.struct(struct).members if m.name == member)
    assert python.accessor(mb) == kind


def test_unknown_package_has_no_submodule():
    with pytest.raises(model.ModelError):
        python.submodule(model.Package("other"))


def test_service_submodules_and_command_signatures(brelif):
    ps = next(it for it in python.bound_items(brelif.package) if it.name == "PsCmds")
    sub = python.service_submodules(ps)
    assert sub.sync_client == ("PsCmdsSync", "Submodule for pscmdsSync")
    assert sub.async_client == ("PsCmdsAsync", "Submodule for pscmdsAsync")
    assert sub.sync_service == ("PsCmdsSyncService", "Sync service implementation for pscmdsSync")
    assert sub.async_service == ("PsCmdsAsyncService", "Async service implementation for pscmdsSync")
    setter = next(m for m in ps.methods if m.name == "SetMirrorPosition")
    assert python.parameters(setter) == "const std::shared_ptr<::brelif::PsPositionSetPointsSv>& set_points"
    assert python.call_arguments(setter) == "set_points"
    power = next(m for m in ps.methods if m.name == "PowerOn")
    assert python.parameters(power) == "" and python.call_arguments(power) == ""
