"""The Python peer of the two-process tests: publishes PsStatusSv samples
numbered 0..count-1 with the C++ peer's hand-shake (warm-up samples numbered -1
until a line arrives on standard input, for 30 s at most).

    interop_peer.py <uri> <count>
"""
import sys
import threading
import time

import ModBrelif
import pymoxcpp

from conftest import complete, numbered

T = ModBrelif.BRELIf.PsStatusSv


def main(uri, count):
    publisher = T.staticGetPublisher(pymoxcpp.QarFactory(), pymoxcpp.Uri(uri), pymoxcpp.QoSList(), {})
    sample = complete(publisher.createDataEntity())
    go = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.readline(), go.set()), daemon=True).start()
    deadline = time.monotonic() + 30
    while not go.is_set() and time.monotonic() < deadline:
        publisher.publish(numbered(T, sample, -1), 1.0)
        time.sleep(0.02)
    for n in range(count):
        publisher.publish(numbered(T, sample, n), 1.0)
        time.sleep(0.002)
    time.sleep(0.2)  # the last samples leave before the publisher closes
    publisher.close()


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
