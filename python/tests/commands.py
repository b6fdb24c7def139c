"""Helpers of the command tests: Python services of PsCmds and SaCmds that
answer as the C++ peer's services do, the arguments the tests send, and
servers and clients on free ports."""
import concurrent.futures
import os

import ModKivif
import pymoxcpp
from conftest import A, BUILD_DIR, free_port

SERVICES = {
    "PsCmds": ["PowerOn", "PowerOff", "SetMirrorPosition", "EnableFunction", "Stop", "DisableFunction",
               "InitFunction", "SetActuationMode", "DegradedModeOn", "DegradedModeOff", "SetLegPosition",
               "GetStateFunction", "InitLinearEncoders"],
    "SaCmds": ["SetMirrorShape", "SetLegPosition", "PowerOn", "PowerOff", "Stop", "SetActuationMode",
               "DegradedModeOn", "DegradedModeOff", "EnableFunction", "DisableFunction", "InitFunction",
               "GetStateFunction"],
}
COMMAND_PEER = os.path.join(BUILD_DIR, "python", "tests", "python_command_peer")
STOP_REFUSED = "Stop refused"


def values(vector):
    return ",".join("%g" % v for v in vector)


def text(command, *args):
    """What a service answers: the command's name and a text of its argument."""
    if not args:
        return command
    arg = args[0]
    if isinstance(arg, A.ActuationMode):
        return "%s(%d)" % (command, int(arg))
    if hasattr(arg, "getModal_basis"):
        return "%s(%s)" % (command, values(arg.getModal_basis()))
    return "%s(%s:%s)" % (command, "abs" if arg.getAbsolute() else "rel", values(arg.getSetpoint_vector()))


def answer(command, *args):
    if command == "Stop":
        raise ModKivif.KivException(STOP_REFUSED)
    return text(command, *args)


class SyncService:
    """Every command of both services; Stop fails with KivException."""


class AsyncService:
    """The same, answering through futures completed on another thread; Stop
    raises before it makes a future (a failure inside the future arrives
    untranslated, as an unhandled error)."""
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=2)

    def Stop(self):
        return answer("Stop")


for _name in set(SERVICES["PsCmds"]) | set(SERVICES["SaCmds"]):
    setattr(SyncService, _name, lambda self, *args, _c=_name: answer(_c, *args))
    if _name != "Stop":
        setattr(AsyncService, _name, lambda self, *args, _c=_name: self.pool.submit(answer, _c, *args))


def arguments(mox, service, command):
    """The arguments the tests call `command` with."""
    if command == "SetActuationMode":
        return (A.legpos,)
    if command == "SetMirrorShape":
        shape = A.MirrorShapeSetPoints.staticCreateDataEntity(mox)
        shape.setModal_basis(pymoxcpp.SharedVectorDouble(range(1, 16)))
        return (shape,)
    if command in ("SetMirrorPosition", "SetLegPosition"):
        if service == "PsCmds":
            points = A.PsPositionSetPointsSv.staticCreateDataEntity(mox)
            points.setAbsolute(True)
            points.setSetpoint_vector(pymoxcpp.SharedVectorDouble(range(1, 7)))
        else:
            points = A.LegPositionSetPoints.staticCreateDataEntity(mox)
            points.setAbsolute(False)
            points.setSetpoint_vector(pymoxcpp.SharedVectorDouble(range(1, 16)))
        return (points,)
    return ()


def expected(mox, service, command):
    """The result of a call, or the KivException description it fails with."""
    if command == "Stop":
        return "KivException:" + STOP_REFUSED
    return text(command, *arguments(mox, service, command))


def rr_uri(port, service=""):
    return pymoxcpp.Uri("wql.rr://127.0.0.1:%d%s" % (port, "/" + service if service else ""))


def reply_time(seconds):
    qos = pymoxcpp.RrQoSList()
    qos.append(pymoxcpp.ReplyTime(seconds))
    return qos


class Served:
    """A server of this process on a free port, and clients of it."""

    def __init__(self, factory):
        self.factory = factory
        self.port = free_port()
        self.mox = factory.getMox(rr_uri(self.port))
        self.server = self.mox.createServer(rr_uri(self.port))

    def register(self, service, kind, implementation, name=None):
        sub = getattr(getattr(A, service), service + kind + "Service")
        sub.registerService(self.server, name or service, implementation)

    def client(self, service, kind, qos=None, name=None, properties=None):
        sub = getattr(getattr(A, service), service + kind)
        return sub.staticGetClient(self.factory, rr_uri(self.port, name or service),
                                   qos if qos is not None else reply_time(5.0), properties or {})


def outcome(call):
    """What a client call gives, in the C++ peer's notation."""
    try:
        return call()
    except ModKivif.KivException as e:
        return "KivException:" + str(e)
    except Exception as e:  # noqa: BLE001
        return "error:" + str(e)


def call_every_command(client, mox, service, kind):
    """The outcome of every command of `service`, in order."""
    if kind == "Sync":
        return [outcome(lambda c=c: getattr(client, c)(*arguments(mox, service, c))) for c in SERVICES[service]]
    futures = [getattr(client, c)(*arguments(mox, service, c)) for c in SERVICES[service]]
    return [outcome(f.get) for f in futures]
