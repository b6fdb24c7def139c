import pytest

from definitions import BRELIF, BRELIF_SIDE, BRELVUSKIF

import model
from facts import entrypoints


@pytest.fixture(scope="module")
def brelif():
    return model.build(BRELIF, BRELIF_SIDE)


@pytest.fixture(scope="module")
def brelvuskif():
    return model.build(BRELVUSKIF, None)


def test_symbols_join_flavour_kind_and_registered_name(brelif):
    ps = next(s for s in brelif.package.structs if s.name == "PsStatusSv")
    assert entrypoints.symbol("dds", "Publisher", ps) == "generated_dds_Publisher_brelif_PsStatusSv"
    assert entrypoints.symbol("dds", "DataEntity", ps) == "generated_dds_DataEntity_brelif_PsStatusSv"


def test_symbols_end_in_the_registered_names(brelif, brelvuskif):
    for m in (brelif, brelvuskif):
        registered = {"%s_%s" % (m.package.name, n) for _, _, n in m.package.registered_names}
        for s in m.package.structs:
            assert entrypoints.registered_name(s) in registered


def test_every_topic_gets_four_kinds(brelif, brelvuskif):
    assert len(brelif.package.structs) * len(entrypoints.KINDS) == 84
    assert len(brelvuskif.package.structs) * len(entrypoints.KINDS) == 8


def test_unknown_kind_is_refused(brelif):
    with pytest.raises(ValueError):
        entrypoints.symbol("dds", "Client", brelif.package.structs[0])


def test_library_name(brelif):
    assert entrypoints.library("dds", brelif.package) == "libmox-dds-brelif.so"
