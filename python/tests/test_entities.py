"""Data entities: every accessor kind on every topic type of both interfaces,
in each flavour that serves the interface; shapes; array views."""
import gc

import numpy
import pytest

import ModKivif
import ModVantif
import pymoxcpp
from conftest import A, B, another_value, members, mox_of, same
from test_module import TYPES_A

SHAPES = [
    (A.PsStatusSv, "getPact_lengthShape", 6),
    (A.PsHealthSv, "getField_device_healthShape", 12),
    (A.PsHealthSv, "getEncoder_failShape", 6),
    (A.PsMovementStatesSv, "getActuators_movement_statesShape", 6),
    (A.SaMovementStatesSv, "getActuators_movement_statesShape", 15),
    (A.SaHealthSv, "getField_device_healthShape", 70),
    (A.SaHealthSv, "getTemperature_cellShape", 9),
    (A.LegPositionSetPoints, "getSetpoint_vectorShape", 15),
]


@pytest.mark.parametrize("cls, method, n", SHAPES)
def test_shapes_are_static(cls, method, n):
    assert getattr(cls, method)() == (n,)


ENTITIES = [(getattr(A, t), "dds") for t in TYPES_A] + [(getattr(A, t), "wql") for t in TYPES_A] + [
    (B.TrackSv, "dds"), (B.SiteData, "dds")]


@pytest.mark.parametrize("cls, flavour", ENTITIES, ids=lambda x: getattr(x, "__name__", x))
def test_every_member_sets_and_reads_back(factory, cls, flavour):
    entity = cls.staticCreateDataEntity(mox_of(factory, flavour))
    assert isinstance(entity, cls)
    found = members(cls)
    assert found
    values = {}
    for name, n in found:
        value = another_value(getattr(entity, "get" + name)(), n)
        getattr(entity, "set" + name)(value)
        values[name] = value
    for name, _ in found:
        assert same(getattr(entity, "get" + name)(), values[name]), name
    twin = entity.clone()
    assert isinstance(twin, cls)
    for name, _ in found:
        assert same(getattr(twin, "get" + name)(), values[name]), name
    assert not entity.hasKey() and not entity.keyEquals(twin)
    assert isinstance(entity.cloneKey(), cls)


@pytest.mark.parametrize("flavour", ["dds", "wql"])
def test_swap_takes_the_values(factory, flavour):
    entity = A.PsStatusSv.staticCreateDataEntity(mox_of(factory, flavour))
    values = pymoxcpp.SharedVectorDouble([1, 2, 3, 4, 5, 6])
    entity.swapPact_length(values)
    assert list(entity.getPact_length()) == [1, 2, 3, 4, 5, 6]


@pytest.mark.parametrize("flavour", ["dds", "wql"])
def test_wrong_lengths_reach_the_entity(factory, flavour):
    entity = A.PsStatusSv.staticCreateDataEntity(mox_of(factory, flavour))
    entity.setPact_length(pymoxcpp.SharedVectorDouble(range(7)))
    assert len(entity.getPact_length()) == 7


@pytest.mark.parametrize("flavour", ["dds", "wql"])
def test_array_views_hold_their_entity(factory, flavour):
    entity = A.PsStatusSv.staticCreateDataEntity(mox_of(factory, flavour))
    entity.setPact_length(pymoxcpp.SharedVectorDouble(range(65536)))
    view = entity.getPact_length()
    a, b = numpy.asarray(view), numpy.asarray(entity.getPact_length())
    assert a.ctypes.data == b.ctypes.data  # both view the entity, no copy
    del entity, view, b
    gc.collect()
    for _ in range(20):  # would reuse the entity's freed storage
        A.PsStatusSv.staticCreateDataEntity(mox_of(factory, flavour)).setPact_length(
            pymoxcpp.SharedVectorDouble([7.0] * 65536))
    assert a[65535] == 65535.0


def viewed_in_place(factory, flavour):
    """An entity whose pact_length is (0..5) and a view of it in the entity's
    own storage: a clone's, in both flavours (DDS keeps a vector set from
    Python as that vector)."""
    entity = A.PsStatusSv.staticCreateDataEntity(mox_of(factory, flavour))
    entity.setPact_length(pymoxcpp.SharedVectorDouble(range(6)))
    entity = entity.clone()
    return entity, entity.getPact_length()


@pytest.mark.parametrize("flavour", ["dds", "wql"])
@pytest.mark.parametrize("store", ["setPact_length", "swapPact_length"])
def test_arrays_do_not_grow_out_of_storage_that_python_views(factory, flavour, store):
    # Growing would free the storage under the view.
    entity, view = viewed_in_place(factory, flavour)
    exported = numpy.asarray(view)
    longer = pymoxcpp.SharedVectorDouble(range(1000))
    with pytest.raises(BufferError):
        getattr(entity, store)(longer)
    assert list(view) == list(entity.getPact_length()) == list(range(6))
    del view
    with pytest.raises(BufferError):  # a buffer taken from a view holds the storage as well
        getattr(entity, store)(longer)
    assert list(exported) == list(range(6))
    del exported
    getattr(entity, store)(longer)
    assert len(entity.getPact_length()) == 1000


@pytest.mark.parametrize("flavour", ["dds", "wql"])
def test_arrays_take_values_that_fit_while_python_views_them(factory, flavour):
    entity, view = viewed_in_place(factory, flavour)
    entity.setPact_length(pymoxcpp.SharedVectorDouble([7, 8, 9]))
    assert list(view)[:3] == [7, 8, 9]  # the view sees the storage
    entity.setPact_length(view)  # a view of the very storage the set rewrites
    assert list(entity.getPact_length()) == list(view)
    assert list(view)[:3] == [7, 8, 9]


@pytest.mark.parametrize("flavour", ["dds", "wql"])
def test_common_holds_its_entity(factory, flavour):
    entity = A.PsStatusSv.staticCreateDataEntity(mox_of(factory, flavour))
    entity.setCommon(ModKivif.CommonSvParameters(3.0, True, "kept"))
    common = entity.getCommon()
    del entity
    gc.collect()
    assert common.getDisplay_value() == "kept"
    common.setTimestamp(4.0)
    assert common.getTimestamp() == 4.0


@pytest.mark.parametrize("flavour", ["dds", "wql"])
def test_set_common_none_raises(factory, flavour):
    entity = A.PsStatusSv.staticCreateDataEntity(mox_of(factory, flavour))
    with pytest.raises(pymoxcpp.DataEntityNullException):
        entity.setCommon(None)


def test_interface_b_members(factory):
    track = B.TrackSv.staticCreateDataEntity(mox_of(factory, "dds"))
    assert isinstance(track.getState(), str)
    track.setTarget_alt(3)
    assert track.getTarget_alt() == 3.0
    assert not hasattr(B.SiteData, "getCommon")


def test_enumeration_lists_are_python_lists(factory):
    entity = A.PsMovementStatesSv.staticCreateDataEntity(mox_of(factory, "wql"))
    entity.setActuators_movement_states([ModVantif.moving, ModVantif.in_position])
    assert entity.getActuators_movement_states() == [ModVantif.moving, ModVantif.in_position]
    assert not hasattr(entity, "swapActuators_movement_states")


def test_static_helpers():
    first, second = A.PsStatusSv.staticMakeVector(), A.PsStatusSv.staticMakeVector()
    assert first == [] and first is not second
    assert isinstance(A.PsStatusSv.staticGetDataEventFilter(), A.PsStatusSvDataEventFilter)
