"""Every command of PsCmds and SaCmds between Python clients and services
(synchronous and asynchronous) in one process, and with C++ in another:
results, command failures, completion codes, time-outs, connection events."""
import asyncio
import concurrent.futures
import gc
import os
import subprocess
import sys
import threading
import time
import weakref

import pytest

import ModKivif
import pymoxcpp
from commands import (COMMAND_PEER, SERVICES, AsyncService, Served, SyncService, call_every_command, expected,
                      reply_time, rr_uri)
from conftest import HERE, A, free_port, wait_for


@pytest.fixture
def served(factory):
    made = Served(factory)
    yield made
    made.server = None


def expectations(mox, service):
    return [expected(mox, service, c) for c in SERVICES[service]]


@pytest.mark.parametrize("service", sorted(SERVICES))
@pytest.mark.parametrize("implementation", [SyncService, AsyncService], ids=["sync-service", "async-service"])
def test_every_command_of_python_services(served, service, implementation):
    served.register(service, "Sync" if implementation is SyncService else "Async", implementation())
    for kind in ("Sync", "Async"):
        client = served.client(service, kind)
        assert call_every_command(client, served.mox, service, kind) == expectations(served.mox, service), kind
        client.close()


@pytest.fixture
def cpp_server():
    port = free_port()
    peer = subprocess.Popen([COMMAND_PEER, "serve", str(port)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    try:
        assert peer.stdout.readline().strip() == "ready", peer.stderr.read()
        yield port
    finally:
        peer.stdin.close()
        try:
            peer.wait(timeout=10)
        except subprocess.TimeoutExpired:
            peer.kill()
            pytest.fail("the C++ server process did not end")


def test_python_clients_call_a_cpp_service_in_another_process(factory, cpp_server):
    mox = factory.getMox(rr_uri(cpp_server))
    for service in sorted(SERVICES):
        for kind in ("Sync", "Async"):
            sub = getattr(getattr(A, service), service + kind)
            client = sub.staticGetClient(factory, rr_uri(cpp_server, service), reply_time(5.0), {})
            assert call_every_command(client, mox, service, kind) == expectations(mox, service), kind
            client.close()


def test_a_cpp_client_in_another_process_calls_python_services(served):
    served.register("PsCmds", "Sync", SyncService())
    served.register("SaCmds", "Async", AsyncService())
    done = subprocess.run([COMMAND_PEER, "call", str(served.port)], capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == expectations(served.mox, "PsCmds") + expectations(served.mox, "SaCmds")


def test_futures_are_awaited_from_asyncio(served):
    served.register("PsCmds", "Async", AsyncService())
    client = served.client("PsCmds", "Async")

    async def main():
        connected = await client.asyncConnect()
        results = await asyncio.gather(client.PowerOn(), client.SetActuationMode(A.mirrorpos), client.InitFunction())
        with pytest.raises(ModKivif.KivException, match="Stop refused"):
            await client.Stop()
        return connected, results

    connected, results = asyncio.run(asyncio.wait_for(main(), 10))
    assert connected is None
    assert results == ["PowerOn", "SetActuationMode(1)", "InitFunction"]
    client.close()


class Failing:
    """Services whose commands fail in each way a Python service can."""

    class Custom(Exception):
        _cpp_exception_factory = staticmethod(ModKivif.KivException._cpp_exception_factory)

    class NotAnObject(Exception):
        _cpp_exception_factory = staticmethod(lambda args: "not an exception object")

    def PowerOn(self):
        raise ModKivif.KivException("power is off")

    def PowerOff(self):
        raise ValueError("broken valve")

    def Stop(self):
        raise Failing.Custom("custom %d" % 7)

    def DegradedModeOn(self):
        raise ModKivif.KivException()

    def DegradedModeOff(self):
        raise Failing.NotAnObject("x")

    def EnableFunction(self):
        return None

    def DisableFunction(self):
        return b"bytes \xc3\xa9"


SYNC_FAILURES = [
    ("PowerOn", ModKivif.KivException, "^power is off$"),
    ("PowerOff", pymoxcpp.UnhandledRemoteException, "^Code:7 Message:ValueError: broken valve"),
    ("Stop", ModKivif.KivException, "^custom 7$"),
    ("DegradedModeOn", ModKivif.KivException, "^$"),
    # pybind11's text of the refused conversion differs between builds.
    ("DegradedModeOff", pymoxcpp.UnhandledRemoteException, "^Code:7 Message:Unable to (cast|move)"),
    ("EnableFunction", pymoxcpp.UnhandledRemoteException, "^Code:7 Message:Unable to cast Python instance"),
    ("InitFunction", pymoxcpp.UnhandledRemoteException,
     "^Code:7 Message:AttributeError: 'Failing' object has no attribute 'InitFunction'"),
]


@pytest.mark.parametrize("command, kind, text", SYNC_FAILURES)
def test_failures_of_a_synchronous_service(served, command, kind, text):
    served.register("PsCmds", "Sync", Failing())
    client = served.client("PsCmds", "Sync")
    with pytest.raises(kind, match=text):
        getattr(client, command)()
    assert client.DisableFunction() == "bytes \u00e9"
    client.close()


class AsyncFailing:
    """Asynchronous commands that fail before, or through, their futures."""

    def __init__(self):
        self.kept = []

    def PowerOn(self):
        raise ModKivif.KivException("raised at once")

    def PowerOff(self):
        raise ValueError("raised at once")

    def Stop(self):
        return "not a future"

    async def EnableFunction(self):
        return "a coroutine"

    def DisableFunction(self):
        f = concurrent.futures.Future()
        f.set_exception(ModKivif.KivException("inside the future"))
        return f

    def InitFunction(self):
        f = concurrent.futures.Future()
        f.cancel()
        return f

    def DegradedModeOn(self):
        f = concurrent.futures.Future()
        f.set_result(42)
        return f

    def DegradedModeOff(self):
        class Forgetful:
            def add_done_callback(self, callback):
                pass  # dropped uncalled
        return Forgetful()

    def GetStateFunction(self):
        f = concurrent.futures.Future()
        self.kept.append(f)  # never completed
        return f


ASYNC_FAILURES = [
    ("PowerOn", ModKivif.KivException, "^raised at once$"),
    ("PowerOff", pymoxcpp.UnhandledRemoteException, "^Code:7 Message:ValueError: raised at once"),
    ("Stop", pymoxcpp.UnhandledRemoteException, "'str' object has no attribute 'add_done_callback'"),
    ("EnableFunction", pymoxcpp.UnhandledRemoteException, "'coroutine' object has no attribute 'add_done_callback'"),
    ("DisableFunction", pymoxcpp.UnhandledRemoteException, "^Code:7 Message:KivException: inside the future"),
    ("InitFunction", pymoxcpp.UnhandledRemoteException, "^Code:7 Message:CancelledError"),
    ("DegradedModeOn", pymoxcpp.UnhandledRemoteException, "^Code:7 Message:Unable to cast"),
    ("DegradedModeOff", pymoxcpp.UnhandledRemoteException, "promise has been destructed prior to"),
]


@pytest.mark.filterwarnings("ignore:coroutine .* was never awaited")
@pytest.mark.parametrize("command, kind, text", ASYNC_FAILURES)
def test_failures_of_an_asynchronous_service(served, command, kind, text):
    served.register("PsCmds", "Async", AsyncFailing())
    client = served.client("PsCmds", "Async", qos=reply_time(3.0))
    future = getattr(client, command)()
    assert future.wait_for(5.0) == pymoxcpp.FutureStatus.ready
    with pytest.raises(kind, match=text):
        future.get()
    client.close()
    gc.collect()  # the coroutine that was never awaited goes here, not in another test


def test_a_future_that_never_completes_times_out(served):
    served.register("PsCmds", "Async", AsyncFailing())
    client = served.client("PsCmds", "Sync", qos=reply_time(0.2))
    start = time.monotonic()
    with pytest.raises(pymoxcpp.TimeoutException, match="^timeout$"):
        client.GetStateFunction()
    assert time.monotonic() - start < 3
    client.close()


@pytest.mark.parametrize("path, kind, text", [
    ("Nobody", pymoxcpp.MoxException, "^Code:6 Message:Unknown error message$"),
    ("PsCmds", pymoxcpp.HashMismatchException, "^Code:9 Message:type hash mismatch$"),
])
def test_completion_codes_of_the_server(served, path, kind, text):
    served.register("PsCmds", "Sync", SyncService())
    client = served.client("SaCmds", "Sync", name=path)
    with pytest.raises(kind, match=text):
        client.PowerOn()
    client.close()


def test_connection_listeners_and_async_connect(factory):
    port = free_port()
    client = A.PsCmds.PsCmdsAsync.staticGetClient(factory, rr_uri(port, "PsCmds"), reply_time(5.0), {})
    events, dropped_events = [], []
    registration = client.registerConnectionListener(events.append)
    client.registerConnectionListener(dropped_events.append)  # not kept: removed at once
    connect = client.asyncConnect()
    assert connect.wait_for(0.05) == pymoxcpp.FutureStatus.timeout
    mox = factory.getMox(rr_uri(port))
    server = mox.createServer(rr_uri(port))
    A.PsCmds.PsCmdsSyncService.registerService(server, "PsCmds", SyncService())
    assert connect.wait_for(5.0) == pymoxcpp.FutureStatus.ready
    assert connect.get() is None
    wait_for(lambda: events == [True], "the connection event")
    assert client.PowerOn().get() == "PowerOn"
    del server
    wait_for(lambda: events == [True, False], "the disconnection event")
    del registration
    server = mox.createServer(rr_uri(port))
    assert client.asyncConnect().wait_for(5.0) == pymoxcpp.FutureStatus.ready
    time.sleep(0.05)
    assert events == [True, False] and dropped_events == []
    client.close()


def test_a_raising_listener_is_reported(factory, monkeypatch):
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", reported.append)
    port = free_port()
    client = A.PsCmds.PsCmdsSync.staticGetClient(factory, rr_uri(port, "PsCmds"), reply_time(5.0), {})

    def fails(connected):
        raise RuntimeError("listener failed")

    registration = client.registerConnectionListener(fails)
    server = factory.getMox(rr_uri(port)).createServer(rr_uri(port))
    wait_for(lambda: reported, "the report")
    assert str(reported[0].exc_value) == "listener failed"
    assert client.asyncConnect().wait_for(5.0) == pymoxcpp.FutureStatus.ready
    del registration
    client.close()
    del server


def test_set_points_kept_by_a_service_stay_valid(served):
    kept = []

    class Keeping:
        def SetMirrorPosition(self, points):
            kept.append(points)
            return "kept"

        def SetLegPosition(self, points):
            kept.append(points)
            f = concurrent.futures.Future()
            threading.Timer(0.05, lambda: f.set_result(str(list(points.getSetpoint_vector())))).start()
            return f

    served.register("PsCmds", "Sync", Keeping(), name="Sync")
    served.register("PsCmds", "Async", Keeping(), name="Async")
    sync_client = served.client("PsCmds", "Sync", name="Sync")
    async_client = served.client("PsCmds", "Sync", name="Async")
    for n in range(5):
        points = A.PsPositionSetPointsSv.staticCreateDataEntity(served.mox)
        points.setAbsolute(n % 2 == 0)
        points.setSetpoint_vector(pymoxcpp.SharedVectorDouble([n] * 6))
        assert sync_client.SetMirrorPosition(points) == "kept"
        assert async_client.SetLegPosition(points) == str([float(n)] * 6)
    assert [(p.getAbsolute(), list(p.getSetpoint_vector())) for p in kept] == [
        (n % 2 == 0, [float(n)] * 6) for n in range(5) for _ in (0, 1)]
    sync_client.close()
    async_client.close()


def test_a_service_lives_as_long_as_the_server_holds_it(factory):
    served = Served(factory)
    service = SyncService()
    before = sys.getrefcount(service)
    served.register("PsCmds", "Sync", service, name="One")
    served.register("PsCmds", "Sync", service, name="Two")
    assert sys.getrefcount(service) == before + 2  # one reference per registration
    gone = threading.Event()
    ref = weakref.ref(service, lambda _: gone.set())
    del service
    gc.collect()
    client = served.client("PsCmds", "Sync", name="Two")
    assert client.PowerOn() == "PowerOn" and ref() is not None
    client.close()
    served.server = None
    assert gone.wait(5), "the service outlived its server"


def test_methods_are_looked_up_at_every_call(served):
    service = SyncService()
    served.register("PsCmds", "Sync", service)
    client = served.client("PsCmds", "Sync")
    assert client.PowerOn() == "PowerOn"
    service.PowerOn = lambda: "replaced"
    assert client.PowerOn() == "replaced"
    client.close()


def run_script(*args, timeout=30):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.environ.get("PYTHONPATH", ""), HERE]))
    return subprocess.run([sys.executable, os.path.join(HERE, "command_locks.py"), *args], env=env,
                          capture_output=True, text=True, timeout=timeout)


def test_waits_for_the_middleware_release_the_interpreter_lock():
    # Closing or destroying a client and dropping a server, each while a
    # middleware thread needs the lock.
    done = run_script("faults")
    assert done.returncode == 0, done.stdout + done.stderr
    times = dict(line.split() for line in done.stdout.splitlines() if line != "done")
    assert set(times) == {"close", "destroy", "drop-server"}, done.stdout
    # The step itself takes the 0.3 s of the middleware thread's sleep; a held
    # lock would make it wait out the 5 s registration wait.
    assert all(float(t) < 4 for t in times.values()), times


def test_stress_of_callers_listeners_and_services():
    done = run_script("stress", "1.5")
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.splitlines()[-1] == "done", done.stdout
