"""Stress of the interpreter lock against the engines' locks, run in a process
of its own: a background publisher every 2 ms, callbacks that sleep, and the
main thread subscribing, dropping and closing meanwhile. Prints "done" and
exits 0 when everything finished.

    stress_subscriptions.py <dds|wql> <seconds>
"""
import faulthandler
import gc
import sys
import threading
import time

faulthandler.dump_traceback_later(15, exit=True)  # a deadlock ends with the stacks

import pymoxcpp  # noqa: E402
from conftest import A, Link, no_qos, numbered  # noqa: E402

T = A.PsStatusSv


def main(flavour, seconds):
    factory = pymoxcpp.QarFactory()
    link = Link(factory, T, flavour)
    stop = threading.Event()
    calls = [0]

    def publish():
        n = 0
        while not stop.is_set():
            link.publisher.publish(numbered(T, link.sample, n), 1.0)
            n += 1
            time.sleep(0.002)

    def slow(subscriber, event):
        calls[0] += 1
        event.getData().getPact_length()
        time.sleep(0.003)

    publisher = threading.Thread(target=publish)
    publisher.start()
    filt = T.staticGetDataEventFilter()
    kept = []
    end = time.monotonic() + seconds
    round_ = 0
    while time.monotonic() < end:
        round_ += 1
        subscriber = T.staticGetSubscriber(factory, link.uri, no_qos(), {})
        subscription = T.staticSubscribeAsync(subscriber, filt, slow)
        time.sleep(0.01)
        if round_ % 4 == 0:
            subscriber.close()  # with a callback in flight
        elif round_ % 4 == 1:
            del subscription  # dropped while a callback runs
        elif round_ % 4 == 2:
            polled = T.staticGetSubscriber(factory, link.uri, no_qos(), {})
            polling = T.staticSubscribe(polled, filt, slow)
            polled.poll(0, 0.01)
            kept.append((polled, polling))
            subscription.close()
        else:
            # The callback closes its own subscription and drops its subscriber.
            own = {}

            def closing(s, e, own=own):
                if "subscription" in own:
                    own.pop("subscription").close()
                own.pop("subscriber", None)

            own["subscriber"] = T.staticGetSubscriber(factory, link.uri, no_qos(), {})
            own["subscription"] = T.staticSubscribeAsync(own["subscriber"], filt, closing)
        if len(kept) > 3:
            kept.pop(0)
        gc.collect()
    stop.set()
    publisher.join()
    kept.clear()
    link.close()
    print("done", round_, "rounds", calls[0], "callbacks")


if __name__ == "__main__":
    main(sys.argv[1], float(sys.argv[2]))
