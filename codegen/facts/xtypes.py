"""XTypes facts: the names under which the DDS types of a package and the types
their members use are looked up or registered in Fast DDS's type-object
registry, and what registering each member takes.

`steps(structure)` lists one MemberStep per member in member order; the
template only prints them. The DDS structures (topic structures and request
types) come from the dds facts.
"""
from dataclasses import dataclass
from typing import List, Optional

import model as m
from facts import dds

# Names under which Fast DDS 2.9's registry knows its primitive types (later
# releases prefix them with "_" and call octet "_byte").
PRIMITIVE_NAMES = {
    "boolean": "bool",
    "octet": "octet",
    "int32_t": "int32_t",
    "uint32_t": "uint32_t",
    "uint16_t": "uint16_t",
    "float": "float",
    "double": "double",
}

# The part of an anonymous sequence name that names a primitive element: the
# later releases' primitive name without its "_".
ELEMENT_PARTS = {
    "boolean": "bool",
    "octet": "byte",
    "int32_t": "int32_t",
    "uint32_t": "uint32_t",
    "uint16_t": "uint16_t",
    "float": "float",
    "double": "double",
}

UNBOUNDED_STRING = "anonymous_string_unbounded"

# Enumerations are 32 bits wide on the wire.
ENUM_BIT_BOUND = 32

# Sequence bounds travel in the 8-bit (short) form.
MAX_SMALL_BOUND = 255

LOG_CATEGORY = "XTYPES_TYPE_REPRESENTATION"


class XtypesError(m.ModelError):
    """A member the type-object registration cannot express."""


@dataclass
class Named:
    """A structure or enumeration registered by its own package's function."""
    registry_name: str   # "generated::dds_::kivif::CommonSvParameters"
    function: str        # "::generated::dds_::kivif::register_CommonSvParameters_type_identifier"


@dataclass
class MemberStep:
    id: int
    name: str
    role: str                      # primitive | named | string | sequence
    registry_name: str             # the name the member's type is looked up under
    named: Optional[Named] = None  # role named; or the element of a sequence of a named type
    element: Optional[str] = None  # registry name of a sequence's primitive element
    bound: Optional[int] = None    # a sequence's bound


def registry_name(item):
    """"generated::dds_::brelif::PsStatusSv"."""
    return dds.type_name(item)


def _named(type_name):
    pkg, name = type_name.split("::")
    return Named("%s::%s::%s" % (dds.NAMESPACE, pkg, name),
                 "::%s::%s::register_%s_type_identifier" % (dds.NAMESPACE, pkg, name))


def sequence_name(member):
    """"anonymous_sequence_double_6", "anonymous_sequence_generated_dds__vantif_MovementState_6"."""
    if member.kind == "enum":
        part = _named(member.type_name).registry_name.replace("::", "_")
    elif member.kind in ("basic", "octet"):
        part = ELEMENT_PARTS[member.type]
    else:
        raise XtypesError("member %s: no sequences of %s" % (member.name, member.kind))
    return "anonymous_sequence_%s_%d" % (part, member.length)


def step(index, member):
    if member.is_array:
        if member.length > MAX_SMALL_BOUND:
            raise XtypesError("member %s: bound %d does not fit 8 bits" % (member.name, member.length))
        s = MemberStep(index, member.name, "sequence", sequence_name(member), bound=member.length)
        if member.kind == "enum":
            s.named = _named(member.type_name)
        else:
            s.element = PRIMITIVE_NAMES[member.type]
        return s
    if member.kind in ("struct", "enum"):
        named = _named(member.type_name)
        return MemberStep(index, member.name, "named", named.registry_name, named=named)
    if member.kind == "string":
        return MemberStep(index, member.name, "string", UNBOUNDED_STRING)
    return MemberStep(index, member.name, "primitive", PRIMITIVE_NAMES[member.type])


def steps(structure) -> List[MemberStep]:
    """What registering each member takes, in member order (member id = index)."""
    return [step(i, mem) for i, mem in enumerate(structure.members)]


def literals(enum):
    """(name, value) of each enumerator, values counted from 0."""
    return [(name, value) for value, name in enumerate(enum.enumerators)]


def anonymous_names(package):
    """Every anonymous type name the package's structures use, in first-use order."""
    out = []
    for s in dds.structures(package):
        for st in steps(s):
            if st.role in ("string", "sequence") and st.registry_name not in out:
                out.append(st.registry_name)
    return out


def sibling_headers(package):
    """Headers declaring the registration functions of other packages that members use."""
    out = []
    for s in dds.structures(package):
        for mem in s.members:
            if mem.kind in ("struct", "enum"):
                pkg = mem.type_name.split("::")[0]
                h = "%s/dds/TypeObjectSupport.hpp" % pkg
                if pkg != package.name and h not in out:
                    out.append(h)
    return out


def log_source(package):
    """Source tag of the log entries: "brelif/src/Brelif_DdsTypeObjectSupport"."""
    return "%s/src/%s_DdsTypeObjectSupport" % (package.name, package.name[:1].upper() + package.name[1:])
