"""The faults that the Python layer mends: interpreter-lock deadlocks, raising
or missing callbacks, memory that Python objects could see freed, setCommon(None),
the interpreter's exit while threads are in calls that released the lock."""
import os
import subprocess
import sys
import time

import pytest

import pymoxcpp
from conftest import A, HERE, Link, fresh_uri, mox_of, number_of, numbered, wait_for

T = A.PsStatusSv


@pytest.fixture
def link(factory, flavour):
    made = Link(factory, T, flavour)
    yield made
    made.close()


def script_env():
    return dict(os.environ, PYTHONPATH=os.pathsep.join([os.environ.get("PYTHONPATH", ""), HERE]))


def run_script(*args, timeout=60):
    return subprocess.run([sys.executable, *args], env=script_env(), capture_output=True, text=True, timeout=timeout)


def run_at_once(count, *args, timeout=60):
    """`count` runs of a script side by side: (exit status, stdout, stderr) of
    each, status None for a run that did not end in time (it is killed)."""
    runs = [subprocess.Popen([sys.executable, *args], env=script_env(), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True) for _ in range(count)]
    deadline = time.monotonic() + timeout
    outcomes = []
    for run in runs:
        try:
            stdout, stderr = run.communicate(timeout=max(0.1, deadline - time.monotonic()))
            outcomes.append((run.returncode, stdout, stderr))
        except subprocess.TimeoutExpired:
            run.kill()
            outcomes.append((None, *run.communicate()))
    return outcomes


def test_a_raising_callback_is_reported_and_delivery_goes_on(link, monkeypatch):
    reported, calls = [], []
    monkeypatch.setattr(sys, "unraisablehook", reported.append)

    def fails(subscriber, event):
        calls.append(number_of(event.getData()))
        raise ValueError("callback %d failed" % len(calls))

    subscription = T.staticSubscribeAsync(link.subscriber, T.staticGetDataEventFilter(), fails)
    for n in (1, 2):
        link.publisher.publish(numbered(T, link.sample, n), 1.0)
    wait_for(lambda: len(calls) >= 2, "two deliveries to a raising callback")
    subscription.close()
    assert calls[:2] == [1, 2]
    wait_for(lambda: len(reported) >= 2, "two reports")
    assert isinstance(reported[0].exc_value, ValueError) and str(reported[0].exc_value) == "callback 1 failed"


@pytest.mark.parametrize("callback", [None, 3, "text"])
def test_callbacks_that_cannot_be_called_are_refused(factory, callback):
    subscriber = T.staticGetSubscriber(factory, fresh_uri("dds", "Refused"), pymoxcpp.QoSList(), {})
    filt = T.staticGetDataEventFilter()
    for subscribe in (T.staticSubscribe, T.staticSubscribeAsync, T.staticSubscribeAsyncNotifier):
        with pytest.raises(TypeError):
            subscribe(subscriber, filt, callback)
    subscriber.close()


def test_events_kept_after_the_callback_keep_their_data(link):
    kept = []
    subscription = T.staticSubscribeAsync(link.subscriber, T.staticGetDataEventFilter(),
                                          lambda subscriber, event: kept.append(event))  # data not read here
    for n in range(1, 6):
        link.publisher.publish(numbered(T, link.sample, n), 1.0)
    wait_for(lambda: len(kept) >= 5, "five events")
    for n in range(6, 9):
        link.publisher.publish(numbered(T, link.sample, n), 1.0)
    wait_for(lambda: len(kept) >= 8, "three more events")
    subscription.close()
    # The engine's event lives only for the call: what Python kept is its own.
    assert [number_of(e.getData()) for e in kept[:8]] == list(range(1, 9))
    assert all(e.hasValidData() for e in kept)


def test_a_callback_keeps_its_subscriber_when_python_drops_it(factory, flavour):
    made = Link(factory, T, flavour)
    seen = []
    subscription = T.staticSubscribeAsync(made.subscriber, T.staticGetDataEventFilter(),
                                          lambda s, e: seen.append(s))
    made.subscriber = None  # the subscription alone holds it now
    made.publisher.publish(numbered(T, made.sample, 1), 1.0)
    wait_for(lambda: seen, "a callback after Python dropped its subscriber")
    assert isinstance(seen[0], A.PsStatusSvSubscriber)
    seen[0].close()
    subscription.close()
    made.publisher.close()


def test_data_access_holds_what_ref_returned(factory):
    mox = mox_of(factory, "dds")

    class Fresh:
        """ref() returns a client that nothing else holds."""

        def ref(self):
            return pymoxcpp.DataAccessSync(mox)

    entity = T.staticCreateDataEntityDa(Fresh())
    entity._internalWriteDa(Fresh())
    info = pymoxcpp.SampleInfo()
    entity._internalReadDa(Fresh(), info)

    class Wrong:
        def ref(self):
            return 5

    with pytest.raises(RuntimeError):
        T.staticCreateDataEntityDa(Wrong())


@pytest.mark.parametrize("flavour", ["dds", "wql"])
def test_stress_subscribing_dropping_and_closing_during_callbacks(flavour):
    started = time.monotonic()
    done = run_script(os.path.join(HERE, "stress_subscriptions.py"), flavour, "1.5", timeout=25)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.startswith("done"), done.stdout + done.stderr
    assert time.monotonic() - started < 20


EXIT_WITH_CALLBACKS_IN_FLIGHT = """
import threading, time, pymoxcpp
from conftest import A, Link
T = A.PsStatusSv
link = Link(pymoxcpp.QarFactory(), T, "{flavour}")
subscription = T.staticSubscribeAsync(link.subscriber, T.staticGetDataEventFilter(), lambda s, e: time.sleep(0.02))

def publish():
    for _ in range(100):
        link.publisher.publish(link.sample, 1.0)
        time.sleep(0.002)

threading.Thread(target=publish).start()
print("leaving")
"""


@pytest.mark.parametrize("flavour", ["dds", "wql"])
def test_exit_with_callbacks_in_flight(flavour):
    done = run_script("-c", EXIT_WITH_CALLBACKS_IN_FLIGHT.format(flavour=flavour), timeout=30)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "leaving"


@pytest.mark.parametrize("case", ["read-wql", "read-dds", "busy", "power-on", "future-get", "in-callback"])
def test_exit_while_daemon_threads_are_in_calls_that_release_the_lock(case):
    # CPython 3.11 ends a thread that takes the lock during finalisation with
    # pthread_exit; unwound through a destructor, that aborts the process (134).
    outcomes = run_at_once(4, os.path.join(HERE, "exit_during_calls.py"), case)
    failed = [run for run in outcomes if run[0] != 0 or "leaving" not in run[1].splitlines()]
    assert not failed, failed[0]
