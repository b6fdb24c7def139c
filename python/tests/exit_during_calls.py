"""The interpreter ends while daemon threads loop on calls that release the
interpreter lock; the process must exit with the script's status (0).

    exit_during_calls.py <case>

read-wql, read-dds  readDataEvents with a time-out of 50 ms
busy                four threads reading without waiting, so that some
                    thread is always about to take the lock back
power-on            a synchronous command served by this process
future-get          get() of an asynchronous command's future
in-callback         subscription callbacks that release the lock themselves
                    (on the engine's thread, inside a call into Python)
"""
import sys
import threading
import time

import pymoxcpp
from commands import Served, SyncService
from conftest import A, Link, fresh_uri

T = A.PsStatusSv
FACTORY = pymoxcpp.QarFactory()


def looping(call, threads=1):
    started = threading.Barrier(threads + 1)

    def loop():
        started.wait()
        while True:
            call()

    for _ in range(threads):
        threading.Thread(target=loop, daemon=True).start()
    started.wait()


def reading(flavour, timeout, threads=1):
    subscriber = T.staticGetSubscriber(FACTORY, fresh_uri(flavour), pymoxcpp.QoSList(), {})
    filt = T.staticGetDataEventFilter()
    looping(lambda: subscriber.readDataEvents(filt, 0, timeout), threads)
    return subscriber


def commanding(kind):
    served = Served(FACTORY)
    served.register("PsCmds", "Sync", SyncService())
    client = served.client("PsCmds", kind)
    if kind == "Sync":
        looping(client.PowerOn)
    else:
        looping(lambda: client.PowerOn().get())
    return served, client


def releasing_in_callbacks():
    link = Link(FACTORY, T, "wql")

    def callback(subscriber, event):
        for _ in range(20):
            link.publisher.getMox()

    subscription = T.staticSubscribeAsync(link.subscriber, T.staticGetDataEventFilter(), callback)
    looping(lambda: (link.publisher.publish(link.sample, 1.0), time.sleep(0.001)))
    return link, subscription


CASES = {
    "read-wql": lambda: reading("wql", 0.05),
    "read-dds": lambda: reading("dds", 0.05),
    "busy": lambda: reading("wql", 0.0, threads=4),
    "power-on": lambda: commanding("Sync"),
    "future-get": lambda: commanding("Async"),
    "in-callback": releasing_in_callbacks,
}

if __name__ == "__main__":
    held = CASES[sys.argv[1]]()
    time.sleep(0.05)  # the threads are inside their calls, or about to be
    print("leaving", flush=True)
