"""DDS facts: the sample structures of a package as DDS sees them, their C++
member types, maximum serialized sizes and boundedness.

The DDS structures of a package are its topic structures followed by one
request type `<Service>_<Method>_In` per command (a single octet `dummy`,
whatever the arguments). Only the package an interface defines gets request
types; the sibling packages rendered for the platform stand-in do not.
"""
import model as m

NAMESPACE = "generated::dds_"

# C++ type of one value of a basic member in a DDS sample
CPP_BASIC = {
    "boolean": "bool",
    "double": "double",
    "float": "float",
    "int32_t": "int32_t",
    "uint32_t": "uint32_t",
    "uint16_t": "uint16_t",
    "string": "std::string",
    "octet": "uint8_t",
}

# Encoded size of one value (its alignment too)
PRIMITIVE_SIZE = {
    "boolean": 1,
    "octet": 1,
    "uint16_t": 2,
    "int32_t": 4,
    "uint32_t": 4,
    "float": 4,
    "double": 8,
}
ENUM_SIZE = 4
HEADER_SIZE = 4           # DHEADER, string length, sequence count
STRING_ALLOWANCE = 256    # bytes counted for an unbounded string
ENCAPSULATION_SIZE = 4


def request_types(package):
    """The command request types of the package, in method order."""
    if package.included:
        return []
    out = []
    for i in package.interfaces:
        for meth in i.methods:
            dummy = m.Member("dummy", "octet", None, None, kind="octet")
            out.append(m.Struct("%s_%s_In" % (i.name, meth.name), package.name, [dummy], {}))
    return out


def structures(package):
    """Every DDS structure of the package: topic structures, then request types."""
    return list(package.structs) + request_types(package)


def qualified(item):
    """C++ name of a DDS type, rooted: ::generated::dds_::brelif::PsStatusSv."""
    return "::%s::%s::%s" % (NAMESPACE, item.package, item.name)


def type_name(item):
    """The registered DDS type name: "generated::dds_::brelif::PsStatusSv"."""
    return "%s::%s::%s" % (NAMESPACE, item.package, item.name)


def _rooted(type_name_):
    return "::%s::%s" % (NAMESPACE, type_name_)


def element_type(member):
    """C++ type of one value of the member."""
    if member.kind in ("enum", "struct"):
        return _rooted(member.type_name)
    return CPP_BASIC[member.type]


def cpp_type(member):
    """C++ type of the member in the sample structure."""
    if member.is_array:
        return "std::vector<%s>" % element_type(member)
    return element_type(member)


def initializer(member):
    """Brace initialiser that gives the member its default value."""
    if member.is_array or member.kind in ("string", "struct"):
        return "{}"
    if member.kind == "enum":
        return "{}"
    if member.type == "boolean":
        return "{false}"
    return "{0}"


def includes(item):
    """Headers of the DDS types the structure's members use ("kivif/dds/CommonSvParameters.hpp")."""
    out = []
    for mem in item.members:
        if mem.kind in ("enum", "struct"):
            pkg, name = mem.type_name.split("::")
            h = "%s/dds/%s.hpp" % (pkg, name)
            if h not in out:
                out.append(h)
    return out


def cdr_includes(item):
    """CDR headers of the nested structures ("kivif/dds/CommonSvParametersCdr.hpp")."""
    out = []
    for mem in item.members:
        if mem.kind == "struct":
            pkg, name = mem.type_name.split("::")
            h = "%s/dds/%sCdr.hpp" % (pkg, name)
            if h not in out:
                out.append(h)
    return out


def _struct_of(model, type_name_):
    pkg, name = type_name_.split("::")
    return model.find_package(pkg).struct(name)


def _align(offset, n):
    return (offset + n - 1) // n * n


def _body_end(model, item, offset):
    """End offset of a structure laid out from `offset` by the maximum-size rule."""
    offset = _align(offset, HEADER_SIZE) + HEADER_SIZE  # DHEADER
    for mem in item.members:
        if mem.kind == "struct":
            offset = _body_end(model, _struct_of(model, mem.type_name), offset)
            continue
        if mem.kind == "string":
            size = None
        elif mem.kind == "enum":
            size = ENUM_SIZE
        else:
            size = PRIMITIVE_SIZE[mem.type]
        if mem.is_array:
            offset = _align(offset, HEADER_SIZE) + HEADER_SIZE
            offset = _align(offset, size) + size * mem.length
        elif size is None:
            offset = _align(offset, HEADER_SIZE) + HEADER_SIZE + STRING_ALLOWANCE
        else:
            offset = _align(offset, size) + size
    return offset


def max_size(model, item):
    """Maximum serialized size in bytes, encapsulation header included.

    Counts both DHEADERs and 8-byte alignment of doubles, so it covers both
    encodings of a sample within its sequence bounds and with strings of at
    most 255 characters."""
    return _align(_body_end(model, item, 0), 4) + ENCAPSULATION_SIZE


def is_bounded(model, item):
    """True when no member (nested ones included) is a string."""
    for mem in item.members:
        if mem.kind == "string":
            return False
        if mem.kind == "struct" and not is_bounded(model, _struct_of(model, mem.type_name)):
            return False
    return True
