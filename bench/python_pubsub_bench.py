#!/usr/bin/env python3
"""Python against C++, in the same run: the publish-and-receive round trip of
PsStatusSv with full arrays, over DDS and over wql, through the middleware's
factory in both languages (the C++ side is bench_pubsub_roundtrip); and the
cost of numpy.asarray on an array getter for 6 and for 65,536 elements.

Each round measures C++ and then Python, so that a change of load on the
machine reaches both; the figures are medians over the rounds with their
range. "overhead" [µs] is what Python adds to each round trip: its own calls
and the objects they make (eight of each per sample), which weigh most where
the C++ round trip is short (DDS delivers within the process, on the
publishing thread).

    PYTHONPATH=build/python /usr/bin/python3 bench/python_pubsub_bench.py build [rounds]
"""
import os
import socket
import statistics
import subprocess
import sys
import timeit
import uuid

import numpy

import ModBrelif
import ModKivif
import pymoxcpp

T = ModBrelif.BRELIf.PsStatusSv
ITERATIONS = 3000
ROUNDS = 5


def uri_of(flavour):
    name = "Bench%s" % uuid.uuid4().hex[:8]
    if flavour == "dds":
        return "dds.ps://0/%s" % name
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return "wql://127.0.0.1:%d/%s" % (s.getsockname()[1], name)


def fill(sample):
    sample.setCommon(ModKivif.CommonSvParameters(1.5, True, "bench"))
    six = pymoxcpp.SharedVectorDouble([1.1, 2.2, 3.3, 4.4, 5.5, 6.6])
    for name in ("Pact_motor_encoder", "Pact_ext_encoder", "Pact_screw_encoder", "Pact_setpoint"):
        getattr(sample, "set" + name)(six)
    sample.setPact_status(pymoxcpp.SharedVectorInt([1, 2, 3, 4, 5, 6]))
    sample.setPact_health(pymoxcpp.SharedVectorUInt([1, 2, 3, 4, 5, 6]))
    sample.setLinear_encoders_initialized(True)
    sample.setPact_safety_status(1)
    sample.setPact_safety_health(2)


def python_round_trip(flavour):
    factory = pymoxcpp.QarFactory()
    uri = pymoxcpp.Uri(uri_of(flavour))
    subscriber = T.staticGetSubscriber(factory, uri, pymoxcpp.QoSList(), {})
    publisher = T.staticGetPublisher(factory, uri, pymoxcpp.QoSList(), {})
    sample = publisher.createDataEntity()
    fill(sample)
    filt = T.staticGetDataEventFilter()
    Vector = pymoxcpp.SharedVectorDouble

    def one(n):
        sample.setPact_length(Vector((n, 1, 2, 3, 4, 5)))
        publisher.publish(sample, 1.0)
        events = []
        while not events:
            events = subscriber.readDataEvents(filt, 1, 1.0)
            if not events:
                return False
        return numpy.asarray(events[0].getData().getPact_length())[0] == n

    n, met = 0, 0
    while met < 200:
        met += one(n)
        n += 1
    start = timeit.default_timer()
    for i in range(ITERATIONS):
        if not one(n + i):
            raise RuntimeError("a sample was lost")
    elapsed = timeit.default_timer() - start
    publisher.close()
    subscriber.close()
    return elapsed / ITERATIONS * 1e6


def cpp_round_trip(build, flavour):
    peer = os.path.join(build, "bench", "bench_pubsub_roundtrip")
    done = subprocess.run([peer, uri_of(flavour), str(ITERATIONS)], capture_output=True, text=True, check=True)
    return float(done.stdout)


def getter_cost(flavour, length):
    mox = pymoxcpp.QarFactory().getMox(pymoxcpp.Uri(uri_of(flavour)))
    entity = T.staticCreateDataEntity(mox)
    entity.setPact_length(pymoxcpp.SharedVectorDouble(numpy.arange(length, dtype=numpy.float64)))
    count = 20000
    return timeit.timeit(lambda: numpy.asarray(entity.getPact_length()), number=count) / count * 1e9


def spread(values):
    return "%7.1f [%.1f-%.1f]" % (statistics.median(values), min(values), max(values))


def main(build, rounds):
    print("round trip of PsStatusSv with full arrays [µs], mean of %d, median [range] of %d rounds"
          % (ITERATIONS, rounds))
    print("%-4s %-22s %-22s %-20s %s" % ("", "C++", "Python", "ratio", "overhead"))
    for flavour in ("dds", "wql"):
        cpp, py = [], []
        for _ in range(rounds):
            cpp.append(cpp_round_trip(build, flavour))
            py.append(python_round_trip(flavour))
        ratios = [p / c for p, c in zip(py, cpp)]
        print("%-4s %-22s %-22s %5.2f [%.2f-%.2f]   %7.1f" % (
            flavour, spread(cpp), spread(py), statistics.median(py) / statistics.median(cpp), min(ratios),
            max(ratios), statistics.median(py) - statistics.median(cpp)))
    print("numpy.asarray(e.getPact_length()) [ns]")
    for flavour in ("dds", "wql"):
        print("%-6s %10s: %8.0f   %10s: %8.0f" % (flavour, "6", getter_cost(flavour, 6), "65536",
                                                 getter_cost(flavour, 65536)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build", int(sys.argv[2]) if len(sys.argv) > 2 else ROUNDS)
