"""Protobuf facts of the wql flavour: the schema of a package as messages with
numbered, labelled, typed fields, in the order they appear in the file.

Structures become messages; each command service becomes the family
S_M_In..., S_Call, S_Request, S_M_Out..., S_Return, S_Reply. The template only
prints what `schema(package)` returns.
"""
from dataclasses import dataclass, field
from typing import List, Optional

import model as m

# Schemas every interface schema imports, in import order.
IMPORTS = ("wql.proto", "moxTypes.proto", "Vantif.proto", "Kivif.proto")

# Fixed-width for 32-bit integers (no varint work on arrays); uint16_t values are
# small and go as varints.
SCALAR = {
    "boolean": "bool",
    "double": "double",
    "float": "float",
    "int32_t": "sfixed32",
    "uint32_t": "fixed32",
    "uint16_t": "uint32",
    "string": "string",
}

REQUEST_HEADER = ".tarn.mox.wql.rr.RequestHeader"
REPLY_HEADER = ".tarn.mox.wql.rr.ReplyHeader"


@dataclass
class Field:
    number: int
    name: str
    label: str            # required | optional | repeated
    type: str             # scalar type or fully qualified ".pkg.Name"
    kind: str = "scalar"  # scalar | string | enum | message
    oneof: Optional[str] = None

    @property
    def packed(self):
        return self.label == "repeated"

    @property
    def accessor(self):
        """Name of the generated C++ accessors: the field name in lower case."""
        return self.name.lower()

    @property
    def cpp_type(self):
        """C++ type of a message or enumeration field: ".a.b.C" -> "::a::b::C"."""
        return self.type.replace(".", "::")


@dataclass
class Message:
    name: str
    fields: List[Field] = field(default_factory=list)
    oneof: Optional[str] = None  # name of the message's oneof, when it is one

    @property
    def enum_fields(self):
        return [f for f in self.fields if f.kind == "enum"]


@dataclass
class EnumType:
    name: str
    values: List[tuple]  # (enumerator, number)


@dataclass
class Schema:
    file_name: str
    package: str
    imports: tuple
    messages: List[Message]
    enums: List[EnumType]

    def message(self, name) -> Message:
        for msg in self.messages:
            if msg.name == name:
                return msg
        raise KeyError(name)


def file_name(package) -> str:
    """"Brelif.proto": the package name with its first letter upper-cased."""
    return package.name[:1].upper() + package.name[1:] + ".proto"


def proto_package(package_name: str) -> str:
    return "generated.wql." + package_name


def cpp_namespace(package_name: str) -> str:
    return "generated::wql::" + package_name


def qualified(type_name: str) -> str:
    """"kivif::CommonSvParameters" -> ".generated.wql.kivif.CommonSvParameters"."""
    pkg, name = type_name.split("::")
    return "." + proto_package(pkg) + "." + name


def _typed(item) -> tuple:
    """(type, kind) of a member or argument."""
    if item.kind in ("enum", "struct"):
        return qualified(item.type_name), ("enum" if item.kind == "enum" else "message")
    return SCALAR[item.type], ("string" if item.kind == "string" else "scalar")


def member_field(member, number: int) -> Field:
    type_, kind = _typed(member)
    label = "repeated" if member.is_array else "required"
    return Field(number, member.name, label, type_, kind)


def exception_field_name(method) -> str:
    """"exKivException": "ex" and the declared exception's name without its package."""
    return "ex" + method.throws.split("::")[-1]


def exception_type(method) -> str:
    return qualified(method.throws.lstrip(":"))


def _structure(struct) -> Message:
    return Message(struct.name, [member_field(mb, i) for i, mb in enumerate(struct.members, start=1)])


def _service(package, iface) -> List[Message]:
    s = iface.name
    prefix = "." + proto_package(package.name) + "."
    ins, outs = [], []
    for meth in iface.methods:
        if meth.return_type != "string":
            raise m.ModelError("%s.%s: commands must return a string" % (s, meth.name))
        if not meth.throws:
            raise m.ModelError("%s.%s: commands must declare their exception" % (s, meth.name))
        in_fields = []
        for i, arg in enumerate(meth.arguments, start=1):
            type_, kind = _typed(arg)
            in_fields.append(Field(i, arg.name, "required", type_, kind))
        ins.append(Message("%s_%s_In" % (s, meth.name), in_fields))
        outs.append(Message("%s_%s_Out" % (s, meth.name), [
            Field(1, "retval", "optional", "string", "string"),
            Field(2, exception_field_name(meth), "optional", exception_type(meth), "message"),
        ]))
    call = Message(s + "_Call", [
        Field(meth.number, meth.name, "optional", prefix + msg.name, "message", "request")
        for meth, msg in zip(iface.methods, ins)], oneof="request")
    request = Message(s + "_Request", [
        Field(1, "header", "required", REQUEST_HEADER, "message"),
        Field(2, "data", "required", prefix + call.name, "message"),
    ])
    ret = Message(s + "_Return", [
        Field(meth.number, meth.name, "optional", prefix + msg.name, "message", "reply")
        for meth, msg in zip(iface.methods, outs)], oneof="reply")
    reply = Message(s + "_Reply", [
        Field(1, "header", "required", REPLY_HEADER, "message"),
        Field(2, "data", "optional", prefix + ret.name, "message"),
    ])
    return ins + [call, request] + outs + [ret, reply]


def schema(package) -> Schema:
    """The package's schema, messages in the order of the definitions; enumerations last."""
    messages, enums = [], []
    for it in package.items:
        if isinstance(it, m.Struct):
            messages.append(_structure(it))
        elif isinstance(it, m.Interface):
            messages.extend(_service(package, it))
        elif isinstance(it, m.Enum):
            enums.append(EnumType(it.name, [(n, i) for i, n in enumerate(it.enumerators)]))
        else:
            raise m.ModelError("%s: %s has no protobuf form" % (package.name, it.name))
    return Schema(file_name(package), proto_package(package.name), IMPORTS, messages, enums)
