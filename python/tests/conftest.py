"""Shared helpers of the Python module tests: fresh URIs on free ports, the
factory, and bounded waits. Every wait here ends within a few seconds with a
clear message, and a watchdog ends a hung test run."""
import faulthandler
import os
import socket
import sys
import time
import uuid

import pytest

import ModBrelif
import ModBrelvuskif
import ModKivif
import ModVantif
import pymoxcpp

A = ModBrelif.BRELIf
B = ModBrelvuskif.BRELVuskif

FLAVOURS = ("dds", "wql")
BUILD_DIR = os.environ.get("MOX_BUILD_DIR", "")
HERE = os.path.dirname(os.path.abspath(__file__))

# The DDS domain of this process: not domain 0, the default of every DDS
# application on the host, and chosen from the process id, so that another run
# of the suite beside this one is on another domain as a rule. The C++ tests
# take theirs the same way (mox/testing/TestDomain.hpp).
DDS_DOMAIN = 102 + os.getpid() % 128

# A hung test must not wait for ctest's limit.
faulthandler.dump_traceback_later(240, exit=True)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fresh_uri(flavour, topic="T"):
    """A URI that no other test uses: a new topic name, for wql on a free port."""
    name = "%s%s" % (topic, uuid.uuid4().hex[:12])
    if flavour == "dds":
        return pymoxcpp.Uri("dds.ps://%d/%s" % (DDS_DOMAIN, name))
    return pymoxcpp.Uri("wql://127.0.0.1:%d/%s" % (free_port(), name))


def wait_for(predicate, what, timeout=5.0):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            pytest.fail("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(0.005)


@pytest.fixture(scope="session")
def factory():
    return pymoxcpp.QarFactory()


@pytest.fixture(params=FLAVOURS)
def flavour(request):
    return request.param


def mox_of(factory, flavour):
    return factory.getMox(fresh_uri(flavour))


def members(cls):
    """(name, shape or None) of every member, from the accessors of the class."""
    out = []
    for attr in dir(cls):
        if attr.startswith("get") and not attr.endswith("Shape") and hasattr(cls, "set" + attr[3:]):
            shape = getattr(cls, attr + "Shape", None)
            out.append((attr[3:], shape()[0] if shape else None))
    return out


def another_value(current, n):
    """A value of the kind of `current` that differs from the default."""
    if isinstance(current, ModKivif.CommonSvParameters):
        return ModKivif.CommonSvParameters(12.5, True, "display")
    if isinstance(current, ModVantif.MovementState):
        return ModVantif.in_position
    if isinstance(current, list):
        return [ModVantif.moving] * n
    if isinstance(current, bool):
        return not current
    if isinstance(current, int):
        return 42
    if isinstance(current, float):
        return -3.25
    if isinstance(current, str):
        return "text"
    cls = type(current)
    if cls is pymoxcpp.SharedVectorBool:
        return cls([i % 2 == 0 for i in range(n)])
    return cls(range(1, n + 1))


def same(a, b):
    if isinstance(a, ModKivif.CommonSvParameters):
        return (a.getTimestamp(), a.getQuality(), a.getDisplay_value()) == (
            b.getTimestamp(), b.getQuality(), b.getDisplay_value())
    if type(a).__name__.startswith("SharedVector"):
        return list(a) == list(b)
    return a == b


def complete(entity):
    """Sets every member: wql samples travel only with every member set."""
    for name, n in members(type(entity)):
        getattr(entity, "set" + name)(another_value(getattr(entity, "get" + name)(), n))
    return entity


def no_qos():
    return pymoxcpp.QoSList()


class Link:
    """A subscriber and a publisher of T on one fresh URI, with samples flowing:
    warm-up samples are published until one arrives, then drained."""

    def __init__(self, factory, T, flavour, properties=None):
        self.T = T
        self.uri = fresh_uri(flavour)
        props = properties or {}
        self.subscriber = T.staticGetSubscriber(factory, self.uri, no_qos(), props)
        self.publisher = T.staticGetPublisher(factory, self.uri, no_qos(), props)
        self.sample = complete(self.publisher.createDataEntity())
        filt = T.staticGetDataEventFilter()
        deadline = time.monotonic() + 5.0
        while not self.subscriber.readDataEvents(filt, 0, 0.02):
            if time.monotonic() > deadline:
                pytest.fail("no sample crossed %s within 5 s" % self.uri)
            self.publisher.publish(self.sample, 1.0)
        time.sleep(0.05)
        self.subscriber.readDataEvents(filt, 0, 0.0)

    def close(self):
        self.publisher.close()
        self.subscriber.close()


def numbered(T, entity, n):
    """Marks a PsStatusSv-like sample with the number n."""
    entity.setPact_length(pymoxcpp.SharedVectorDouble([n, 1, 2, 3, 4, 5]))
    return entity


def number_of(entity):
    return int(entity.getPact_length()[0])
