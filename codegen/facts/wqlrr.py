"""Facts of the wql command clients and servers: for each command service its
messages and type hash, and for each command its oneof case, the accessors of
the generated protobuf classes, how its argument goes into the request (and
out of it, on the server) and in which exception a failure travels.

The templates only print what `service(package, interface)` returns.
"""
from dataclasses import dataclass, field
from typing import List

import model as m
from facts import proto, wqlimpl


@dataclass
class Argument:
    name: str
    cpp_param: str
    kind: str                 # "set_points": a structure, copied into the request through its adapter
                              # "enum": an enumeration, stored only when the number is one of it
    adapter: str = ""         # set_points: ::brelif::wql::PsPositionSetPointsSvImpl
    adapter_header: str = ""
    checked_setter: str = ""  # enum: ::generated::wql::brelif::checked_set_mode
    enum_name: str = ""       # enum: ActuationMode
    model_type: str = ""      # the interface type: ::brelif::PsPositionSetPointsSv, ::brelif::ActuationMode


@dataclass
class Command:
    name: str
    case: int                 # oneof case of the call and of the return
    accessor: str             # the command's field in the call and return messages: "setmirrorposition"
    in_message: str
    arguments: List[Argument]
    failure_field: str        # the failure's field in the command's _Out message: "exkivexception"
    failure_impl: str         # ::kivif::wql::KivExceptionImpl
    failure_header: str
    failure_type: str         # the declared exception: ::kivif::KivException


@dataclass
class Service:
    name: str
    type_hash: int
    request: str
    reply: str
    async_impl: str           # class template over the client interface: PsCmdsAsyncImpl
    sync_impl: str            # PsCmdsSyncImpl
    commands: List[Command] = field(default_factory=list)

    @property
    def call(self):
        """The call message, whose oneof selects the command."""
        return self.request.replace("_Request", "_Call")

    @property
    def returned(self):
        return self.request.replace("_Request", "_Return")

    @property
    def server_traits(self):
        """What the server adapter template needs of the service: PsCmdsService."""
        return self.name + "Service"

    @property
    def server_adapter(self):
        """The service adapter over the asynchronous interface: AsyncPsCmdsImpl."""
        return "Async%sImpl" % self.name

    @property
    def sync_wrapper(self):
        """The asynchronous face of a synchronous service: AsyncPsCmdsImplWrapper."""
        return "Async%sImplWrapper" % self.name

    @property
    def headers(self):
        """Headers of the argument adapters and failure types, each once, in order."""
        out = []
        for c in self.commands:
            for h in [a.adapter_header for a in c.arguments if a.adapter_header] + [c.failure_header]:
                if h not in out:
                    out.append(h)
        return out


def _message(package, name) -> str:
    return "::%s::%s" % (proto.cpp_namespace(package.name), name)


def _argument(package, iface, meth, arg) -> Argument:
    where = "%s.%s(%s)" % (iface.name, meth.name, arg.name)
    if arg.kind == "struct":
        pkg, _ = arg.type_name.split("::")
        if pkg != package.name:
            raise m.ModelError("%s: wql clients take structures of %s only" % (where, package.name))
        return Argument(arg.name, arg.cpp_param, "set_points",
                        adapter=wqlimpl.adapter_class(arg.type_name),
                        adapter_header=wqlimpl.adapter_header(arg.type_name),
                        model_type="::" + arg.type_name)
    if arg.kind == "enum":
        setter = "checked_set_" + arg.name.lower()  # of BrelifEnumSetters.hpp
        return Argument(arg.name, arg.cpp_param, "enum",
                        checked_setter="::%s::%s" % (proto.cpp_namespace(package.name), setter),
                        enum_name=arg.type_name.split("::")[-1],
                        model_type="::" + arg.type_name)
    raise m.ModelError("%s: wql clients take structures and enumerations only" % where)


def service(package, iface) -> Service:
    if iface.service_hash is None:
        raise m.ModelError("no wql service hash for %s in the side table" % iface.name)
    s = iface.name
    out = Service(s, iface.service_hash, _message(package, s + "_Request"), _message(package, s + "_Reply"),
                  s + "AsyncImpl", s + "SyncImpl")
    for meth in iface.methods:
        thrown = meth.throws.lstrip(":")
        out.commands.append(Command(
            meth.name, meth.number, meth.name.lower(),
            _message(package, "%s_%s_In" % (s, meth.name)),
            [_argument(package, iface, meth, a) for a in meth.arguments],
            proto.exception_field_name(meth).lower(),
            wqlimpl.adapter_class(thrown), wqlimpl.adapter_header(thrown), "::" + thrown))
    return out
