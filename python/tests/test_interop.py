"""Python exchanging 100 samples in order with C++, and with another Python
process, over both flavours."""
import os
import queue
import subprocess
import sys
import threading
import time

import pytest

from conftest import A, BUILD_DIR, HERE, Link, complete, fresh_uri, no_qos, number_of, numbered

COUNT = 100
# The peer's start and the discovery of its participant, bounded for the
# sanitized build on two busy cores; then the numbered samples have their own.
MATCH_LIMIT = 30
EXCHANGE_LIMIT = 10
T = A.PsStatusSv
CPP_PEER = os.path.join(BUILD_DIR, "python", "tests", "python_interop_peer")


def start(command):
    return subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=dict(os.environ, PYTHONPATH=os.pathsep.join(
                                [os.environ.get("PYTHONPATH", ""), HERE])))


def receive_numbered(subscriber, on_warm_up):
    """Numbers of the samples received, in order: a warm-up sample within
    MATCH_LIMIT, then until COUNT or EXCHANGE_LIMIT."""
    got, warm = [], False
    filt = T.staticGetDataEventFilter()
    deadline = time.monotonic() + MATCH_LIMIT
    while len(got) < COUNT and time.monotonic() < deadline:
        for event in subscriber.readDataEvents(filt, 0, 0.1):
            n = number_of(event.getData())
            if n >= 0:
                got.append(n)
            elif not warm:
                warm = True
                on_warm_up()
                deadline = time.monotonic() + EXCHANGE_LIMIT
    assert warm, "no warm-up sample from the peer within %d s" % MATCH_LIMIT
    return got


def receive_from(peer_command, factory, uri):
    subscriber = T.staticGetSubscriber(factory, uri, no_qos(), {})
    peer = start(peer_command)

    def go():
        peer.stdin.write("go\n")
        peer.stdin.flush()

    try:
        got = receive_numbered(subscriber, go)
        assert peer.wait(timeout=10) == 0, peer.stderr.read()
    finally:
        if peer.poll() is None:
            peer.kill()
        subscriber.close()
    assert got == list(range(COUNT))


@pytest.mark.parametrize("flavour", ["dds", "wql"])
def test_python_receives_from_cpp(factory, flavour):
    uri = fresh_uri(flavour)
    receive_from([CPP_PEER, "publish", uri.string(), str(COUNT)], factory, uri)


@pytest.mark.parametrize("flavour", ["dds", "wql"])
def test_python_receives_from_another_python_process(factory, flavour):
    uri = fresh_uri(flavour)
    receive_from([sys.executable, os.path.join(HERE, "interop_peer.py"), uri.string(), str(COUNT)], factory, uri)


@pytest.mark.parametrize("flavour", ["dds", "wql"])
def test_cpp_receives_from_python(factory, flavour):
    uri = fresh_uri(flavour)
    publisher = T.staticGetPublisher(factory, uri, no_qos(), {})
    sample = complete(publisher.createDataEntity())
    peer = start([CPP_PEER, "receive", uri.string(), str(COUNT)])
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(line.strip()) for line in peer.stdout], daemon=True).start()
    try:
        deadline = time.monotonic() + MATCH_LIMIT
        ready = False
        while not ready:
            assert time.monotonic() < deadline, "the C++ peer saw no warm-up sample within %d s" % MATCH_LIMIT
            publisher.publish(numbered(T, sample, -1), 1.0)
            try:
                ready = lines.get(timeout=0.02) == "ready"
            except queue.Empty:
                pass
        for n in range(COUNT):
            publisher.publish(numbered(T, sample, n), 1.0)
            time.sleep(0.002)
        assert peer.wait(timeout=10) == 0, peer.stderr.read()
    finally:
        if peer.poll() is None:
            peer.kill()
        publisher.close()
    received = []
    while not lines.empty():
        received.append(lines.get())
    assert received == ["received %d" % n for n in range(COUNT)]
