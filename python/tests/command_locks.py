"""The interpreter lock against the command clients' and servers' threads,
run in a process of its own (a deadlock ends it with the stacks). Each case
prints "<name> <seconds>" when it is over: the seconds of the step that waits
for the middleware while a middleware thread needs the lock.

    command_locks.py faults      every wait that once held the lock
    command_locks.py stress <s>  threads calling commands for <s> seconds while
                                 a listener and Python services run
"""
import concurrent.futures
import faulthandler
import gc
import sys
import threading
import time

faulthandler.dump_traceback_later(20, exit=True)

import pymoxcpp  # noqa: E402
from commands import AsyncService, Served, SyncService, reply_time, rr_uri  # noqa: E402
from conftest import A, free_port  # noqa: E402

FACTORY = pymoxcpp.QarFactory()


def timed(name, case):
    """Prints how long the step under test took; `case` returns it."""
    print(name, "%.2f" % case(), flush=True)


def seconds_of(step):
    start = time.monotonic()
    step()
    return time.monotonic() - start


def client_in_listener(end):
    """`end(held)` while the poll thread is inside a listener that sleeps
    and then needs the interpreter lock again; `held` holds the only
    references to the client and its listener's registration."""
    port = free_port()
    client = A.PsCmds.PsCmdsSync.staticGetClient(FACTORY, rr_uri(port, "PsCmds"), reply_time(5.0), {})
    entered = threading.Event()

    def listener(connected):
        entered.set()
        time.sleep(0.3)

    registration = client.registerConnectionListener(listener)
    server = FACTORY.getMox(rr_uri(port)).createServer(rr_uri(port))
    assert entered.wait(5), "no connection event"
    held = [client, registration]
    del client, registration
    took = seconds_of(lambda: end(held))
    del held, server
    return took


class Slow(SyncService):
    """PowerOn holds the server's thread; entered is set when it runs."""

    def __init__(self):
        self.entered = threading.Event()

    def PowerOn(self):
        self.entered.set()
        time.sleep(0.3)
        return "slow"


def server_in_service(act):
    """`act(served)` while the server's thread is inside a Python service that
    sleeps and then needs the interpreter lock again."""
    served = Served(FACTORY)
    slow = Slow()
    served.register("PsCmds", "Sync", slow)
    client = served.client("PsCmds", "Async")
    future = client.PowerOn()
    assert slow.entered.wait(5), "the service was not called"
    took = seconds_of(lambda: act(served))
    assert future.wait_for(5.0) == pymoxcpp.FutureStatus.ready
    client.close()
    return took


def drop_server(served):
    served.server = None
    gc.collect()


def faults():
    timed("close", lambda: client_in_listener(lambda held: held[0].close()))
    timed("destroy", lambda: client_in_listener(lambda held: held.clear()))
    timed("drop-server", lambda: server_in_service(drop_server))


def stress(seconds):
    served = Served(FACTORY)
    served.register("PsCmds", "Sync", SyncService())
    served.register("SaCmds", "Async", AsyncService())
    events = []
    stop = threading.Event()
    counts = []
    errors = []

    def listen():
        # One client that is sure to see its connection: its listener is in
        # place before the server exists. The clients of the loop below may
        # connect before their listener is registered, and then see nothing.
        port = free_port()
        first = A.PsCmds.PsCmdsSync.staticGetClient(FACTORY, rr_uri(port, "PsCmds"), reply_time(5.0), {})
        seen = threading.Event()
        registration = first.registerConnectionListener(lambda up: (events.append(up), seen.set()))
        server = FACTORY.getMox(rr_uri(port)).createServer(rr_uri(port))
        if not seen.wait(5):
            errors.append(AssertionError("no connection event for a listener registered before the server"))
        del registration
        first.close()
        del server
        while not stop.is_set():
            client = served.client("PsCmds", "Async")
            registration = client.registerConnectionListener(lambda up: (events.append(up), time.sleep(0.001)))
            client.asyncConnect().wait_for(1.0)
            client.PowerOff().get()
            del registration
            if len(events) % 2:
                client.close()

    def call(service, kind):
        client = served.client(service, kind)
        n = 0
        try:
            while not stop.is_set():
                if kind == "Sync":
                    assert client.PowerOn() == "PowerOn"
                else:
                    futures = [client.GetStateFunction() for _ in range(10)]
                    assert [f.get() for f in futures] == ["GetStateFunction"] * 10
                n += 1
        except Exception as e:  # noqa: BLE001
            errors.append(e)
        counts.append(n)
        client.close()

    threads = [threading.Thread(target=call, args=(s, k)) for s in ("PsCmds", "SaCmds") for k in ("Sync", "Async")]
    threads.append(threading.Thread(target=listen))
    start = time.monotonic()
    for t in threads:
        t.start()
    time.sleep(seconds)
    stop.set()
    for t in threads:
        t.join(10)
        assert not t.is_alive(), "a caller did not finish"
    assert not errors, errors
    assert len(counts) == 4 and min(counts) > 0, counts
    assert events, "no listener was called"
    print("stress %.2f calls %d" % (time.monotonic() - start, sum(counts)), flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "faults":
        faults()
    else:
        stress(float(sys.argv[2]))
    print("done", flush=True)
