"""The generator: the model of both interfaces, and clear failures for a
definition it does not understand."""
import os
import subprocess
import sys

import pytest

from definitions import BRELIF, BRELIF_SIDE, BRELVUSKIF, ROOT

import model


def test_brelif_model():
    m = model.build(BRELIF, BRELIF_SIDE)
    pkg = m.package
    assert pkg.name == "brelif"
    assert [p.name for p in m.packages] == ["vantif", "kivif", "brelif"]
    assert len(pkg.structs) == 21
    assert [len(i.methods) for i in pkg.interfaces] == [13, 12]
    assert sum(1 for s in pkg.structs if s.has_common) == 18
    health = pkg.struct("SaHealthSv")
    gs = [x for x in health.members if x.name == "global_status"][0]
    assert (gs.length, gs.cpp_value) == (15, "tarn::mox::shared_vector<const int>")
    states = pkg.struct("SaMovementStatesSv").members[2]
    assert states.cpp_value == "std::vector<::vantif::MovementState>" and not states.has_swap
    assert pkg.struct("PsKinematicsSv").members[4].accessor == "Mirror_pos_avarage"
    assert m.type_hashes["PsStatusSv"] == 0xCB3EFE88 and len(m.type_hashes) == 21
    assert [i.service_hash for i in pkg.interfaces] == [0xA6FCBDE4, 0x9C6C85B3]
    names = pkg.registered_names
    assert len(names) == 29
    assert names[14] == ("AsyncPsCmds", "false", "AsyncPsCmds")
    assert m.source_text == open(BRELIF, encoding="utf-8").read()


def test_brelvuskif_model():
    pkg = model.build(BRELVUSKIF).package
    assert [s.name for s in pkg.structs] == ["TrackSv", "SiteData"]
    assert len(pkg.struct("SiteData").members) == 13
    assert not pkg.struct("SiteData").has_common


VALID_HEAD = '<?xml version="1.0" encoding="UTF-8"?>\n<types>\n<package name="p">\n'
VALID_TAIL = "</package>\n</types>\n"

BAD = [
    ("<struct name=\"S\" trace=\"false\">\n<member name=\"a\" type=\"int64_t\" key=\"false\">\n</member>\n</struct>\n",
     "unknown type 'int64_t'", 'member[name="a"]'),
    ("<struct name=\"S\" trace=\"false\">\n<field name=\"a\" type=\"double\">\n</field>\n</struct>\n",
     "unknown element <field>", 'struct[name="S"]'),
    ("<struct name=\"S\" trace=\"false\">\n<member name=\"a\" type=\"double\" arrayDimensions=\"6\" key=\"false\">\n</member>\n</struct>\n",
     "malformed arrayDimensions", 'member[name="a"]'),
    ("<struct name=\"S\" trace=\"false\">\n<member name=\"a\" type=\"nonBasic\" nonBasicTypeName=\"::q::Missing\" key=\"false\">\n</member>\n</struct>\n",
     "unknown type '::q::Missing'", 'member[name="a"]'),
    ("<struct name=\"S\" trace=\"false\">\n<member type=\"double\" key=\"false\">\n</member>\n</struct>\n",
     "lacks the attribute name", "member"),
    ("<struct name=\"S\" trace=\"false\" colour=\"red\">\n<member name=\"a\" type=\"double\">\n</member>\n</struct>\n",
     "unknown attribute colour", 'struct[name="S"]'),
    ("<struct name=\"S\" trace=\"false\">\n<member name=\"a\" type=\"double\" key=\"true\">\n</member>\n</struct>\n",
     "key members are not supported", 'member[name="a"]'),
    ("<struct name=\"S\" trace=\"false\">\n<member name=\"a\" type=\"double\">\n</struct>\n",
     "malformed XML", ""),
]


@pytest.mark.parametrize("body,message,where", BAD)
def test_bad_definition_fails_the_build_naming_the_element(tmp_path, body, message, where):
    xml = tmp_path / "bad.xml"
    xml.write_text(VALID_HEAD + body + VALID_TAIL)
    r = subprocess.run(
        [sys.executable, os.path.join(ROOT, "codegen", "generate.py"), "--xml", str(xml),
         "--outdir", str(tmp_path / "out"), "--render", "model/struct.hpp.j2 struct {name}.hpp"],
        capture_output=True, text=True)
    assert r.returncode != 0
    assert message in r.stderr
    assert where in r.stderr
    assert not (tmp_path / "out").exists()


def test_side_table_must_name_known_types(tmp_path):
    side = tmp_path / "side.json"
    side.write_text('{"typeHashes": {"NoSuchType": "0x1"}}')
    with pytest.raises(model.ModelError, match="NoSuchType"):
        model.build(BRELIF, str(side))
