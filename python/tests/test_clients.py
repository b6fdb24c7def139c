"""Command clients of PsCmds and SaCmds from Python: layout, creation through
the factory, futures, time-outs and argument checks. The exchanges with
services are in test_commands.py."""
import asyncio
import datetime
import os
import time

import pytest

import pymoxcpp
from commands import SERVICES
from conftest import A, HERE, free_port

CLIENT_METHODS = [("asyncConnect", "Explicit connect request"),
                  ("close", "Close this instance and release all resources"),
                  ("registerConnectionListener", "Register connection listener"),
                  ("getMox", "Return reference to the Mox owning this entity"),
                  ("serviceDescription", "Return description of this service in XML format")]
DEFINITION = os.path.join(HERE, "..", "..", "brelif", "brelif.xml")


def client_class(service, kind):
    return getattr(getattr(getattr(A, service), service + kind), service + kind)


def nowhere(service="PsCmds"):
    """A request/reply URI where no server listens."""
    return pymoxcpp.Uri("wql.rr://127.0.0.1:%d/%s" % (free_port(), service))


def reply_time(seconds):
    qos = pymoxcpp.RrQoSList()
    qos.append(pymoxcpp.ReplyTime(seconds))
    return qos


def client(factory, kind, uri=None, qos=None, properties=None, service="PsCmds"):
    sub = getattr(getattr(A, service), service + kind)
    return sub.staticGetClient(factory, uri or nowhere(service), qos or pymoxcpp.RrQoSList(), properties or {})


@pytest.mark.parametrize("service", sorted(SERVICES))
@pytest.mark.parametrize("kind", ["Sync", "Async"])
def test_layout_and_docstrings(service, kind):
    sub = getattr(getattr(A, service), service + kind)
    assert sub.__doc__ == "Submodule for %s%s" % (service.lower(), kind)
    assert sub.__name__ == "ModBrelif.BRELIf.%s.%s%s" % (service, service, kind)
    assert {n for n in dir(sub) if not n.startswith("__")} == {"staticGetClient", service + kind}
    assert sub.staticGetClient.__doc__.endswith("Return new instance of Client Rr Entity delegate\n")
    cls = client_class(service, kind)
    assert issubclass(cls, pymoxcpp.ClientRrEntityBaseDelegate)
    with pytest.raises(TypeError, match="No constructor defined"):
        cls()
    for name, doc in CLIENT_METHODS + [(c, c) for c in SERVICES[service]]:
        assert name in vars(cls), name
        assert getattr(cls, name).__doc__.endswith("\n%s\n" % doc), name
    result = "str" if kind == "Sync" else "pymoxcpp.FutureDelegateString"
    assert "-> %s" % result in cls.PowerOn.__doc__
    assert "-> pymoxcpp.FutureDelegateVoid" in cls.asyncConnect.__doc__


@pytest.mark.parametrize("service", sorted(SERVICES))
def test_service_submodules(service):
    for kind, doc in (("SyncService", "Sync"), ("AsyncService", "Async")):
        sub = getattr(getattr(A, service), service + kind)
        assert sub.__doc__ == "%s service implementation for %sSync" % (doc, service.lower())
        assert {n for n in dir(sub) if not n.startswith("__")} == {"registerService"}
        assert sub.registerService.__doc__.endswith("Internal registration of the service\n")
        assert "(arg0: pymoxcpp.Server, arg1: str, arg2: object) -> None" in sub.registerService.__doc__


def test_arguments_are_positional_only(factory):
    c = client(factory, "Sync")
    with pytest.raises(TypeError):
        c.SetActuationMode(mode=A.legpos)
    c.close()


def test_a_flavour_without_clients_gives_none(factory):
    assert A.PsCmds.PsCmdsSync.staticGetClient(factory, pymoxcpp.Uri("dds.rr://0/PsCmds"), pymoxcpp.RrQoSList(),
                                               {}) is None


def test_a_pubsub_uri_is_refused(factory):
    with pytest.raises(pymoxcpp.MoxException, match="scheme is not wql.rr"):
        client(factory, "Async", uri=pymoxcpp.Uri("wql://127.0.0.1:%d/PsCmds" % free_port()))


@pytest.mark.parametrize("kind", ["Sync", "Async"])
def test_service_description_needs_no_connection(factory, kind):
    c = client(factory, kind)
    with open(DEFINITION, encoding="utf-8") as f:
        assert c.serviceDescription() == f.read()
    assert c.getMox() is not None
    assert c.getMox().getDefaultProperties() == factory.getMox(nowhere()).getDefaultProperties()
    c.close()


def test_the_reply_time_bounds_a_synchronous_call(factory):
    c = client(factory, "Sync", qos=reply_time(0.2))
    start = time.monotonic()
    with pytest.raises(pymoxcpp.TimeoutException, match="^timeout$"):
        c.PowerOn()
    assert 0.15 < time.monotonic() - start < 3
    c.close()


def test_a_caller_property_sets_the_call_timeout(factory):
    c = client(factory, "Async", properties={"wql.rr.callTimeoutSec": "1"})
    future = c.GetStateFunction()
    assert future.wait_for(0.0) == pymoxcpp.FutureStatus.timeout
    assert future.wait_for(datetime.timedelta(seconds=5)) == pymoxcpp.FutureStatus.ready
    assert future.valid()
    with pytest.raises(pymoxcpp.TimeoutException):
        future.get()
    assert not future.valid()
    c.close()


def test_futures_can_be_awaited(factory):
    c = client(factory, "Async", qos=reply_time(0.1))

    async def main():
        with pytest.raises(pymoxcpp.TimeoutException):
            await c.PowerOn()
        connect = c.asyncConnect()
        asyncio.get_running_loop().call_later(0.05, c.close)
        with pytest.raises(pymoxcpp.IllegalStateException, match="ClientAsync closed"):
            await connect

    asyncio.run(asyncio.wait_for(main(), 10))


def test_a_connection_request_fails_when_the_client_closes(factory):
    c = client(factory, "Async")
    connect = c.asyncConnect()
    assert connect.wait_for(0.05) == pymoxcpp.FutureStatus.timeout
    c.close()
    connect.wait()
    with pytest.raises(pymoxcpp.IllegalStateException, match="ClientAsync closed"):
        connect.get()
    with pytest.raises(pymoxcpp.IllegalStateException, match="ClientAsync closed"):
        c.PowerOn()
    c.close()  # again: nothing happens


@pytest.mark.parametrize("kind", ["Sync", "Async"])
@pytest.mark.parametrize("service", sorted(SERVICES))
def test_an_actuation_mode_out_of_range_is_a_python_error(factory, kind, service):
    c = client(factory, kind, service=service)
    with pytest.raises(pymoxcpp.MoxException, match="not a valid ActuationMode: 7"):
        c.SetActuationMode(A.ActuationMode(7))
    with pytest.raises(TypeError):
        c.SetActuationMode(1)
    with pytest.raises(TypeError):
        c.SetActuationMode(A.ActuationMode(-1))
    c.close()


@pytest.mark.parametrize("kind", ["Sync", "Async"])
def test_missing_set_points_are_refused_before_sending(factory, kind):
    c = client(factory, kind)
    with pytest.raises(pymoxcpp.DataEntityNullException, match="Parameter set_points is NULL"):
        c.SetMirrorPosition(None)
    with pytest.raises(TypeError):
        c.SetMirrorPosition(A.PsStatusSv.staticCreateDataEntity(c.getMox()))
    c.close()


@pytest.mark.parametrize("listener", [None, 3])
def test_a_listener_must_be_callable(factory, listener):
    c = client(factory, "Sync")
    with pytest.raises(TypeError):
        c.registerConnectionListener(listener)
    c.close()


def test_reply_time_qos():
    qos = pymoxcpp.ReplyTime(datetime.timedelta(milliseconds=1500))
    assert qos.getDuration() == datetime.timedelta(milliseconds=1500)
    assert isinstance(qos, pymoxcpp.RrQoS)
    with pytest.raises(TypeError):
        pymoxcpp.RrQoSList().append(pymoxcpp.Deadline(1.0))
