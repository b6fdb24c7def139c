"""wql command client facts: the messages, case numbers and accessors of every
command of interface A, how arguments go into the request, and the client
entry-point names."""
import copy

import pytest

from definitions import BRELIF, BRELIF_SIDE

import model
from facts import entrypoints, wqlrr


@pytest.fixture(scope="module")
def brelif():
    return model.build(BRELIF, BRELIF_SIDE)


def services(mdl):
    return {i.name: wqlrr.service(mdl.package, i) for i in mdl.package.interfaces}


def test_services_and_their_messages(brelif):
    s = services(brelif)
    assert sorted(s) == ["PsCmds", "SaCmds"]
    assert s["PsCmds"].type_hash == 0xa6fcbde4
    assert s["SaCmds"].type_hash == 0x9c6c85b3
    assert s["PsCmds"].request == "::generated::wql::brelif::PsCmds_Request"
    assert s["SaCmds"].reply == "::generated::wql::brelif::SaCmds_Reply"
    assert (s["PsCmds"].async_impl, s["PsCmds"].sync_impl) == ("PsCmdsAsyncImpl", "PsCmdsSyncImpl")


def test_commands_in_case_order(brelif):
    s = services(brelif)
    assert [(c.case, c.name) for c in s["PsCmds"].commands] == list(enumerate([
        "PowerOn", "PowerOff", "SetMirrorPosition", "EnableFunction", "Stop", "DisableFunction",
        "InitFunction", "SetActuationMode", "DegradedModeOn", "DegradedModeOff", "SetLegPosition",
        "GetStateFunction", "InitLinearEncoders"], start=1))
    assert [(c.case, c.name) for c in s["SaCmds"].commands] == list(enumerate([
        "SetMirrorShape", "SetLegPosition", "PowerOn", "PowerOff", "Stop", "SetActuationMode",
        "DegradedModeOn", "DegradedModeOff", "EnableFunction", "DisableFunction", "InitFunction",
        "GetStateFunction"], start=1))


def test_accessors_follow_protobuf_names(brelif):
    c = services(brelif)["PsCmds"].commands[2]
    assert c.accessor == "setmirrorposition"
    assert c.in_message == "::generated::wql::brelif::PsCmds_SetMirrorPosition_In"
    assert c.failure_field == "exkivexception"
    assert c.failure_impl == "::kivif::wql::KivExceptionImpl"
    assert c.failure_header == "kivif/wql/KivExceptionImpl.hpp"


def test_arguments(brelif):
    s = services(brelif)
    args = {(svc, c.name): c.arguments for svc in s for c in s[svc].commands if c.arguments}
    assert sorted(args) == [("PsCmds", "SetActuationMode"), ("PsCmds", "SetLegPosition"),
                            ("PsCmds", "SetMirrorPosition"), ("SaCmds", "SetActuationMode"),
                            ("SaCmds", "SetLegPosition"), ("SaCmds", "SetMirrorShape")]
    points = args[("SaCmds", "SetMirrorShape")][0]
    assert (points.kind, points.name, points.adapter, points.adapter_header) == (
        "set_points", "set_points", "::brelif::wql::MirrorShapeSetPointsImpl",
        "brelif/wql/MirrorShapeSetPointsImpl.hpp")
    assert args[("PsCmds", "SetLegPosition")][0].adapter == "::brelif::wql::PsPositionSetPointsSvImpl"
    mode = args[("PsCmds", "SetActuationMode")][0]
    assert (mode.kind, mode.checked_setter, mode.enum_name, mode.cpp_param) == (
        "enum", "::generated::wql::brelif::checked_set_mode", "ActuationMode", "::brelif::ActuationMode")


def test_headers_once_each(brelif):
    assert services(brelif)["SaCmds"].headers == [
        "brelif/wql/MirrorShapeSetPointsImpl.hpp", "kivif/wql/KivExceptionImpl.hpp",
        "brelif/wql/LegPositionSetPointsImpl.hpp"]


def test_client_entry_points(brelif):
    ps = brelif.package.interfaces[0]
    assert entrypoints.client_symbol("wql", ps, "Sync") == "generated_wql_Client_brelif_PsCmdsSync"
    assert entrypoints.client_symbol("wql", ps, "Async") == "generated_wql_Client_brelif_PsCmdsAsync"
    registered = {"%s_%s" % (brelif.package.name, n) for _, _, n in brelif.package.registered_names}
    for form in ("Sync", "Async"):
        assert entrypoints.client_symbol("wql", ps, form)[len("generated_wql_Client_"):] in registered
    with pytest.raises(ValueError):
        entrypoints.client_symbol("wql", ps, "Blocking")


def test_server_facts(brelif):
    s = services(brelif)
    ps, sa = s["PsCmds"], s["SaCmds"]
    assert (ps.server_traits, ps.server_adapter, ps.sync_wrapper) == (
        "PsCmdsService", "AsyncPsCmdsImpl", "AsyncPsCmdsImplWrapper")
    assert ps.call == "::generated::wql::brelif::PsCmds_Call"
    assert sa.returned == "::generated::wql::brelif::SaCmds_Return"
    assert ps.commands[2].arguments[0].model_type == "::brelif::PsPositionSetPointsSv"
    assert ps.commands[7].arguments[0].model_type == "::brelif::ActuationMode"
    assert sa.commands[0].arguments[0].model_type == "::brelif::MirrorShapeSetPoints"
    assert {c.failure_type for c in ps.commands + sa.commands} == {"::kivif::KivException"}


def test_server_entry_points(brelif):
    ps = brelif.package.interfaces[0]
    assert entrypoints.register_symbol("wql", ps, "") == "generated_wql_Server_registerService_brelif_PsCmds"
    assert entrypoints.register_symbol("wql", ps, "Async") == "generated_wql_Server_registerService_brelif_AsyncPsCmds"
    registered = {"%s_%s" % (brelif.package.name, n) for _, _, n in brelif.package.registered_names}
    for form in ("", "Async"):
        assert entrypoints.register_symbol("wql", ps, form)[len("generated_wql_Server_registerService_"):] in registered
    with pytest.raises(ValueError):
        entrypoints.register_symbol("wql", ps, "Sync")


def test_what_clients_cannot_carry_is_refused(brelif):
    iface = copy.deepcopy(brelif.package.interfaces[0])
    iface.service_hash = None
    with pytest.raises(model.ModelError, match="no wql service hash for PsCmds"):
        wqlrr.service(brelif.package, iface)

    iface = copy.deepcopy(brelif.package.interfaces[0])
    iface.methods[0].arguments.append(model.Argument("speed", "double", None, "basic"))
    with pytest.raises(model.ModelError, match=r"PsCmds.PowerOn\(speed\)"):
        wqlrr.service(brelif.package, iface)
