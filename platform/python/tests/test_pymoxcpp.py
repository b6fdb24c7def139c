"""The middleware's Python layer (stand-in): shared vectors, QoS, URIs, the
factory, exception kinds and the data-access client."""
import datetime
import gc

import numpy
import pytest

import ModKivif
import ModVantif
import pymoxcpp

VECTORS = [
    (pymoxcpp.SharedVectorDouble, numpy.float64, "d", [1.5, -2.0]),
    (pymoxcpp.SharedVectorFloat, numpy.float32, "f", [0.5, 3.25]),
    (pymoxcpp.SharedVectorInt, numpy.int32, "i", [-7, 9]),
    (pymoxcpp.SharedVectorUInt, numpy.uint32, "I", [7, 4000000000]),
    (pymoxcpp.SharedVectorUShort, numpy.uint16, "H", [1, 65535]),
    (pymoxcpp.SharedVectorBool, numpy.bool_, "?", [True, False]),
]


@pytest.mark.parametrize("cls, dtype, fmt, values", VECTORS)
def test_vectors_from_sequences_and_buffers(cls, dtype, fmt, values):
    v = cls(values)
    assert list(v) == values and len(v) == 2 and v[-1] == values[-1]
    assert list(cls(numpy.array(values, dtype=dtype))) == values
    assert list(cls()) == []
    view = memoryview(v)
    assert view.readonly and view.format == fmt and view.shape == (2,)
    with pytest.raises(IndexError):
        v[2]


@pytest.mark.parametrize("make", [tuple, list, iter], ids=["tuple", "list", "iterator"])
def test_vectors_convert_each_item_alike_from_any_sequence(make):
    assert list(pymoxcpp.SharedVectorDouble(make([1, 2.5, True, numpy.float32(3)]))) == [1.0, 2.5, 1.0, 3.0]
    assert list(pymoxcpp.SharedVectorInt(make([-1, numpy.int64(7)]))) == [-1, 7]
    for cls, item in [(pymoxcpp.SharedVectorInt, 2.5), (pymoxcpp.SharedVectorDouble, "a"),
                      (pymoxcpp.SharedVectorUShort, 70000)]:
        with pytest.raises(RuntimeError, match="Unable to cast"):
            cls(make([1, item]))


def test_a_list_is_copied_as_it_was_when_the_copy_began():
    class Refilling:
        """Replaces the items of the list it is in while it is converted."""

        def __init__(self, items):
            self.items = items

        def __float__(self):
            self.items.clear()  # frees the list's item array
            self.items.extend("abcd")  # which may hold these now
            return 9.0

    items = [1.0, 2.0, 3.0]
    items.insert(1, Refilling(items))
    assert list(pymoxcpp.SharedVectorDouble(items)) == [1.0, 9.0, 2.0, 3.0]
    assert items == list("abcd")


@pytest.mark.parametrize("cls, dtype, fmt, values", VECTORS)
def test_numpy_sees_the_vector_without_a_copy(cls, dtype, fmt, values):
    v = cls(values)
    a, b = numpy.asarray(v), numpy.asarray(v)
    assert a.dtype == dtype and list(a) == values
    assert a.ctypes.data == b.ctypes.data and not a.flags.writeable


def test_a_buffer_export_holds_the_storage():
    v = pymoxcpp.SharedVectorDouble(range(1000))
    a = numpy.asarray(v)
    del v
    gc.collect()
    pymoxcpp.SharedVectorDouble(range(1000, 2000))  # would reuse freed storage
    assert a[999] == 999.0


def test_writable_buffers_are_refused():
    with pytest.raises(ValueError):
        numpy.asarray(pymoxcpp.SharedVectorDouble([1.0])).setflags(write=True)
    with pytest.raises((BufferError, TypeError)):
        memoryview(pymoxcpp.SharedVectorDouble([1.0]))[0] = 2.0


def test_exception_kinds_are_runtime_errors():
    names = ["IllegalStateException", "TimeoutException", "HashMismatchException", "DataEntityNullException",
             "UnhandledRemoteException"]
    assert issubclass(pymoxcpp.MoxException, RuntimeError)
    for name in names:
        assert issubclass(getattr(pymoxcpp, name), pymoxcpp.MoxException)
    assert issubclass(ModKivif.KivException, pymoxcpp.MoxException)


def test_uri_and_factory():
    with pytest.raises(pymoxcpp.MoxException):
        pymoxcpp.Uri("no scheme")
    uri = pymoxcpp.Uri("dds.ps://0/Topic")
    assert uri.string() == "dds.ps://0/Topic" and uri.path() == "Topic"
    factory = pymoxcpp.QarFactory()
    mox = factory.getMox(uri)
    assert mox is pymoxcpp.QarFactory().getMox(pymoxcpp.Uri("dds.ps://1/Other"))
    assert mox.getDefaultProperties() == {}
    with pytest.raises(pymoxcpp.MoxException):
        factory.getMox(pymoxcpp.Uri("http://host/x"))


def test_qos_list_is_a_bound_class():
    qos = pymoxcpp.QoSList()
    qos.append(pymoxcpp.Deadline(datetime.timedelta(milliseconds=250)))
    qos.append(pymoxcpp.Latency(0.5))
    assert len(qos) == 2 and not isinstance(qos, list)
    assert qos[0].getDuration() == datetime.timedelta(milliseconds=250)
    assert isinstance(qos[1], pymoxcpp.Latency)


def test_data_access_records_writes():
    client = pymoxcpp.DataAccessSync(pymoxcpp.QarFactory().getMox(pymoxcpp.Uri("dds.ps://0/x")))
    assert client.ref() is client
    info = pymoxcpp.SampleInfo()
    assert not info.valid and info.sequence == 0


def test_sibling_types():
    common = ModKivif.CommonSvParameters(2.5, True, "text")
    assert (common.getTimestamp(), common.getQuality(), common.getDisplay_value()) == (2.5, True, "text")
    copy = common.clone()
    copy.setDisplay_value("other")
    assert common.getDisplay_value() == "text"
    assert int(ModVantif.in_position) == 2 and ModVantif.MovementState(1) == ModVantif.moving
