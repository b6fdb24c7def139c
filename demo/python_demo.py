#!/usr/bin/env python3
"""The Python part of the demo: interface A's PsStatusSv over wql and interface
B's TrackSv over DDS, from Python, through the middleware's factory; then a
PsCmds service written in Python, called by a Python client over wql.

    PYTHONPATH=build/python /usr/bin/python3 demo/python_demo.py
"""
import socket
import sys
import threading

import numpy

import ModBrelif
import ModBrelvuskif
import ModKivif
import pymoxcpp

A = ModBrelif.BRELIf
B = ModBrelvuskif.BRELVuskif


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def exchange(T, uri, fill, show):
    """Subscribes asynchronously, publishes until the first sample arrives, shows it."""
    factory = pymoxcpp.QarFactory()
    arrived = threading.Event()
    received = []

    def on_event(subscriber, event):
        received.append(event.getData())
        arrived.set()

    subscriber = T.staticGetSubscriber(factory, uri, pymoxcpp.QoSList(), {})
    subscription = T.staticSubscribeAsync(subscriber, T.staticGetDataEventFilter(), on_event)
    publisher = T.staticGetPublisher(factory, uri, pymoxcpp.QoSList(), {})
    sample = fill(publisher.createDataEntity())
    for _ in range(250):
        publisher.publish(sample, 1.0)
        if arrived.wait(0.02):
            break
    subscription.close()
    publisher.close()
    subscriber.close()
    if not received:
        print("  nothing arrived on %s" % uri)
        return False
    print("  %s received on %s: %s" % (T.__name__, uri, show(received[0])))
    return True


def fill_status(sample):
    sample.setCommon(ModKivif.CommonSvParameters(1.5, True, "from Python"))
    sample.setPact_length(pymoxcpp.SharedVectorDouble([0.1, 0.2, 0.3, 0.4, 0.5, 0.6]))
    sample.setLinear_encoders_initialized(True)
    sample.setPact_safety_status(1)
    sample.setPact_safety_health(0)
    return sample


def fill_track(sample):
    sample.setState("tracking")
    sample.setTarget_alt(45.0)
    sample.setTarget_az(180.0)
    return sample


class PsCmdsService:
    """A synchronous Python implementation of the commands the demo calls."""

    def PowerOn(self):
        return "powered on"

    def SetMirrorPosition(self, set_points):
        return "moving to %s (%s)" % (list(set_points.getSetpoint_vector()),
                                      "absolute" if set_points.getAbsolute() else "relative")

    def Stop(self):
        raise ModKivif.KivException("nothing to stop")


def commands():
    """A Python PsCmds service on a server of this process, and a client of it."""
    factory = pymoxcpp.QarFactory()
    port = free_port()
    uri = pymoxcpp.Uri("wql.rr://127.0.0.1:%d/PsCmds" % port)
    server = factory.getMox(uri).createServer(uri)
    A.PsCmds.PsCmdsSyncService.registerService(server, "PsCmds", PsCmdsService())
    qos = pymoxcpp.RrQoSList()
    qos.append(pymoxcpp.ReplyTime(5.0))
    client = A.PsCmds.PsCmdsAsync.staticGetClient(factory, uri, qos, {})
    print("  PowerOn -> %r" % client.PowerOn().get())
    points = A.PsPositionSetPointsSv.staticCreateDataEntity(client.getMox())
    points.setAbsolute(True)
    points.setSetpoint_vector(pymoxcpp.SharedVectorDouble([0.0, 0.0, 1.5, 0.0, 0.0, 0.25]))
    print("  SetMirrorPosition -> %r" % client.SetMirrorPosition(points).get())
    try:
        client.Stop().get()
        print("  Stop unexpectedly succeeded")
        return False
    except ModKivif.KivException as failure:
        print("  Stop -> KivException %r" % str(failure))
    client.close()
    return True


def main():
    print("== Python: ModBrelif and ModBrelvuskif ==")
    ok = exchange(A.PsStatusSv, pymoxcpp.Uri("wql://127.0.0.1:%d/PsStatusSv" % free_port()), fill_status,
                  lambda s: "pact_length %s (numpy view), display_value %r" % (
                      numpy.asarray(s.getPact_length()), s.getCommon().getDisplay_value()))
    ok = exchange(B.TrackSv, pymoxcpp.Uri("dds.ps://0/TrackSvPythonDemo"), fill_track,
                  lambda s: "state %r, target alt/az %.1f/%.1f" % (s.getState(), s.getTarget_alt(),
                                                                   s.getTarget_az())) and ok
    print("== Python: a PsCmds service in Python, called over wql ==")
    ok = commands() and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
