"""Publish, read, poll, loan, subscribe and most-recent values on both flavours."""
import datetime
import threading
import time

import pytest

import ModKivif
import pymoxcpp
from conftest import A, B, Link, complete, fresh_uri, mox_of, no_qos, number_of, numbered, wait_for


@pytest.fixture
def link(factory, flavour):
    made = Link(factory, A.PsStatusSv, flavour)
    yield made
    made.close()


def publish(link, *numbers):
    for n in numbers:
        link.publisher.publish(numbered(A.PsStatusSv, link.sample, n), 1.0)


def test_publish_and_read(link):
    link.sample.setCommon(ModKivif.CommonSvParameters(5.5, True, "read"))
    publish(link, 1, 2)
    got = []
    wait_for(lambda: got.extend(link.subscriber.read(0)) or len(got) >= 2, "two samples")
    assert [number_of(s) for s in got] == [1, 2]
    assert got[0].getCommon().getDisplay_value() == "read"


def test_read_data_events_with_timestamps(link):
    link.publisher.publishWithTimestamp(1234.5, numbered(A.PsStatusSv, link.sample, 9), 1.0)
    events = link.subscriber.readDataEvents(A.PsStatusSv.staticGetDataEventFilter(), 1, 2.0)
    assert len(events) == 1
    event = events[0]
    assert event.hasValidData() and number_of(event.getData()) == 9 and number_of(event.data) == 9
    assert event.getSourceTimestamp() == pytest.approx(1234.5) and event.sourceTimestamp == event.getSourceTimestamp()
    assert event.event == event.getInstanceEvent() and event.state == event.getInstanceState()


def test_poll_runs_callbacks_on_the_polling_thread(link):
    seen = []
    filt = A.PsStatusSv.staticGetDataEventFilter()
    subscription = A.PsStatusSv.staticSubscribe(
        link.subscriber, filt, lambda sub, ev: seen.append((sub, number_of(ev.getData()), threading.get_ident())))
    publish(link, 3)
    deadline = time.monotonic() + 5
    while not seen and time.monotonic() < deadline:
        link.subscriber.poll(0, 0.05)
    assert seen, "no callback within 5 s of polling"
    sub, n, thread = seen[0]
    assert sub is link.subscriber and n == 3 and thread == threading.get_ident()
    subscription.close()


def test_asynchronous_callbacks_and_notifier(link):
    events, notes = [], []
    filt = A.PsStatusSv.staticGetDataEventFilter()
    listening = A.PsStatusSv.staticSubscribeAsync(link.subscriber, filt, lambda s, e: events.append(e))
    # A second subscriber: the filters of one subscriber's subscriptions must not overlap.
    notifying_subscriber = A.PsStatusSv.staticGetSubscriber(pymoxcpp.QarFactory(), link.uri, no_qos(), {})
    notifying = A.PsStatusSv.staticSubscribeAsyncNotifier(notifying_subscriber, filt, lambda s: notes.append(s))
    deadline = time.monotonic() + 5
    while not (events and notes) and time.monotonic() < deadline:
        publish(link, 4)
        time.sleep(0.02)
    assert events and notes, "callbacks: %d events, %d notifications" % (len(events), len(notes))
    assert number_of(events[0].getData()) == 4
    assert notes[0] is notifying_subscriber
    listening.close()
    notifying.close()
    notifying_subscriber.close()


def test_loans(link):
    publish(link, 5)
    loan = None
    deadline = time.monotonic() + 5
    while loan is None and time.monotonic() < deadline:
        loan = link.subscriber.loanedRead()
        time.sleep(0.01)
    assert loan is not None, "no loan within 5 s"
    data = loan.getData()
    assert number_of(data) == 5
    loan.close()
    assert number_of(data) == 5  # the data keeps the sample lent
    with pytest.raises(pymoxcpp.IllegalStateException):
        loan.getData()


def test_instance_reads_reach_the_engine(link, flavour):
    # Both interfaces are keyless: the DDS engine finds no instance key, the
    # wql engine no instance.
    target = link.subscriber.createDataEntity()
    if flavour == "dds":
        with pytest.raises(RuntimeError, match="Lookup instance key failed"):
            link.subscriber.readInstanceValue(link.sample, target)
    else:
        assert link.subscriber.readInstanceValue(link.sample, target) is False
        assert link.subscriber.readInstance(link.sample) is None


def test_most_recent_values(factory, flavour):
    uri = fresh_uri(flavour)
    mrv = A.PsStatusSv.staticGetMrvSubscriber(factory, uri, no_qos(), {})
    publisher = A.PsStatusSv.staticGetPublisher(factory, uri, no_qos(), {})
    sample = complete(publisher.createDataEntity())
    latest = []
    deadline = time.monotonic() + 5
    n = 0
    while time.monotonic() < deadline:
        n += 1
        publisher.publish(numbered(A.PsStatusSv, sample, n), 1.0)
        latest = mrv.readMostRecent(0.05)
        if latest and number_of(latest[-1]) == n:
            break
    assert latest and number_of(latest[-1]) == n, "most recent value did not follow within 5 s"
    mrv.close()
    publisher.close()


def test_instance_publisher_and_mox(link, flavour):
    assert isinstance(link.publisher.getMox(), pymoxcpp.Mox)
    if flavour == "dds":
        with pytest.raises(pymoxcpp.IllegalStateException, match="Key instance not created"):
            link.publisher.createInstancePublisher(link.sample)  # keyless types
        return
    instance = link.publisher.createInstancePublisher(link.sample)
    assert isinstance(instance, A.PsStatusSvInstancePublisher)
    instance.publish(numbered(A.PsStatusSv, link.sample, 8), datetime.timedelta(seconds=1))
    got = []
    wait_for(lambda: got.extend(link.subscriber.read(0)) or got, "a sample of the instance publisher")
    assert number_of(got[-1]) == 8
    instance.close()


def test_time_outs_are_durations_or_float_seconds(link):
    link.publisher.publish(link.sample, 0.0015)
    link.publisher.publish(link.sample, datetime.timedelta(milliseconds=5))
    with pytest.raises(TypeError):
        link.publisher.publish(link.sample, 1)


def test_closed_entities_report_their_state(link):
    link.publisher.close()
    with pytest.raises(pymoxcpp.IllegalStateException):
        link.publisher.publish(link.sample, 1.0)
    link.subscriber.close()
    with pytest.raises(pymoxcpp.IllegalStateException):
        link.subscriber.read(0)


def test_filters_change_in_place_and_return_a_copy(factory):
    first = A.PsStatusSv.staticGetDataEventFilter()
    second = first.setInstanceState(pymoxcpp.InstanceState.ALIVE)
    assert first.getInstanceState() == pymoxcpp.InstanceState.ALIVE == second.getInstanceState()
    second.setInstanceState(pymoxcpp.InstanceState.NOT_ALIVE)
    assert first.getInstanceState() == pymoxcpp.InstanceState.ALIVE
    events = {pymoxcpp.InstanceEvent.CREATED, pymoxcpp.InstanceEvent.UPDATED}
    first.events = events
    assert first.getInstanceEvents() == events and first.events == events
    instance = A.PsStatusSv.staticCreateDataEntity(mox_of(factory, "dds"))
    first.setInstance(instance)
    assert first.getInstance() is instance and first.instance is instance
    first.setInstance(None)
    assert first.getInstance() is None


def test_caller_properties_reach_the_entry_point(factory, flavour):
    key = "dds.wait_for_ack.timeout_ms" if flavour == "dds" else "wql.ps.slowJoinerDelayMs"
    with pytest.raises(pymoxcpp.MoxException, match="not a 64-bit number"):
        A.PsStatusSv.staticGetPublisher(factory, fresh_uri(flavour), no_qos(), {key: "soon"})


def test_foreign_uris_are_refused(factory):
    with pytest.raises(pymoxcpp.MoxException):
        A.PsStatusSv.staticGetSubscriber(factory, pymoxcpp.Uri("dds.rr://0/x"), no_qos(), {})


def test_qos_lists_are_handed_on(factory, flavour):
    qos = pymoxcpp.QoSList()
    qos.append(pymoxcpp.Deadline(datetime.timedelta(seconds=1)))
    subscriber = A.PsStatusSv.staticGetSubscriber(factory, fresh_uri(flavour), qos, {})
    subscriber.close()


def test_data_access_client(factory):
    mox = mox_of(factory, "wql")
    client = pymoxcpp.DataAccessSync(mox)
    entity = A.PsStatusSv.staticCreateDataEntityDa(client)
    assert isinstance(entity, A.PsStatusSv)
    info = pymoxcpp.SampleInfo()
    entity._internalReadDa(client, info)
    assert not info.valid
    entity._internalWriteDa(client)
    entity._internalReadDa(client, info)
    assert info.valid and info.sequence == 1


def test_interface_b_over_dds(factory):
    link = Link(factory, B.TrackSv, "dds")
    link.sample.setState("tracking")
    link.publisher.publish(link.sample, 1.0)
    got = []
    wait_for(lambda: got.extend(link.subscriber.read(0)) or got, "a TrackSv sample")
    assert got[-1].getState() == "tracking"
    link.close()
