"""Facts of the wql data adapters: `<package>::wql::<Type>Impl` over the protobuf
message of each structure.

Every member has one accessor kind, which decides how its getter reads the
message and its setter writes it; the templates switch on `kind(member)` only.
"""
import model as m

from facts import proto

# Elements whose stored form is the model's own: the getter can view the field.
VIEW_ELEMENTS = ("double", "float", "int32_t", "uint32_t")


def kind(member) -> str:
    """Accessor kind of a member.

    common        the sibling parameters, served by a view adapter of the sub-message
    view          double/float/int32/uint32 array: a view of the repeated field
    uint16_array  copied out, low 16 bits of each 32-bit element
    bool_array    copied out (no view type fits)
    enum_array    copied out; only valid enumerators are stored
    scalar        bool/int32/double (and float) single value
    uint16_scalar held zero-extended in a 32-bit field
    enum_scalar   stored only when valid
    string
    """
    if member.is_common:
        return "common"
    if member.kind == "struct":
        raise m.ModelError("%s: only kivif::CommonSvParameters may be a structure member in wql"
                           % member.name)
    if member.kind == "string":
        return "string"
    if member.kind == "enum":
        return "enum_array" if member.is_array else "enum_scalar"
    if member.is_array:
        if member.type in VIEW_ELEMENTS:
            return "view"
        if member.type == "uint16_t":
            return "uint16_array"
        if member.type == "boolean":
            return "bool_array"
        raise m.ModelError("%s: no wql accessor for arrays of %s" % (member.name, member.type))
    return "uint16_scalar" if member.type == "uint16_t" else "scalar"


def field(member) -> str:
    """Name of the generated protobuf accessors of the member's field."""
    return member.name.lower()


def message_class(struct) -> str:
    return "::%s::%s" % (proto.cpp_namespace(struct.package), struct.name)


def proto_enum(member) -> str:
    """The protobuf enumeration of an enumeration member: ::generated::wql::vantif::MovementState."""
    pkg, name = member.type_name.split("::")
    return "::%s::%s" % (proto.cpp_namespace(pkg), name)


def adapter_class(type_name: str) -> str:
    """"kivif::CommonSvParameters" -> "::kivif::wql::CommonSvParametersImpl"."""
    pkg, name = type_name.split("::")
    return "::%s::wql::%sImpl" % (pkg, name)


def adapter_header(type_name: str) -> str:
    """"brelif::PsStatusSv" -> "brelif/wql/PsStatusSvImpl.hpp"."""
    pkg, name = type_name.split("::")
    return "%s/wql/%sImpl.hpp" % (pkg, name)


def pb_header(package) -> str:
    """Header of the package's message classes: "Brelif.pb.h"."""
    return proto.file_name(package)[:-len(".proto")] + ".pb.h"


def umbrella_header(package) -> str:
    """"brelif/wql/BrelifWqlImpl.hpp": every adapter of the package."""
    stem = package.name[:1].upper() + package.name[1:]
    return "%s/wql/%sWqlImpl.hpp" % (package.name, stem)


def command_arguments(package) -> list:
    """Names of the structures that travel as command arguments, in definition order."""
    names = []
    for iface in package.interfaces:
        for meth in iface.methods:
            for arg in meth.arguments:
                if arg.kind == "struct":
                    pkg, name = arg.type_name.split("::")
                    if pkg == package.name and name not in names:
                        names.append(name)
    return [s.name for s in package.structs if s.name in names]


def nested_only(struct) -> bool:
    """The common parameters travel only inside other messages: no type hash of
    their own, and the adapter also views the sub-message of its holder."""
    return struct.qualified == m.COMMON


def wraps(package, struct) -> bool:
    """Command-argument types can also wrap a message they do not own (the
    server hands the request's sub-message to the service without a copy), as
    the common parameters do inside their holder's message."""
    return struct.name in command_arguments(package) or nested_only(struct)


def exception_members(exception) -> list:
    """The members of an exception, which travel as single values only."""
    for mb in exception.members:
        if mb.is_array or kind(mb) not in ("scalar", "string"):
            raise m.ModelError("%s.%s: exceptions hold only strings, booleans, int32 and double in wql"
                               % (exception.name, mb.name))
    return exception.members


def type_hash(model, struct) -> int:
    try:
        return model.type_hashes[struct.name]
    except KeyError:
        raise m.ModelError("no wql type hash for %s in the side table" % struct.name) from None
