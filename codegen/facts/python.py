"""Facts of the Python modules: `Mod<Package>` with one submodule holding the
classes of every topic type, numbered binders, and the accessor kind of each
member as the Python classes expose it.
"""
import model as m

# The submodule that holds a package's classes: its name is the package's own
# choice, not derived from the package name.
SUBMODULES = {"brelif": "BRELIf", "brelvuskif": "BRELVuskif"}

# Python class of tarn::mox::shared_vector<const E> (registered by pymoxcpp).
VECTOR_CLASSES = {
    "double": "SharedVectorDouble",
    "float": "SharedVectorFloat",
    "int32_t": "SharedVectorInt",
    "uint32_t": "SharedVectorUInt",
    "uint16_t": "SharedVectorUShort",
    "boolean": "SharedVectorBool",
}


def capitalised(name: str) -> str:
    return name[:1].upper() + name[1:]


def module_name(package) -> str:
    """"brelif" -> "ModBrelif"."""
    return "Mod" + capitalised(package.name)


def submodule(package) -> str:
    try:
        return SUBMODULES[package.name]
    except KeyError:
        raise m.ModelError("no Python submodule name for package %r" % package.name) from None


def imports(model, package) -> list:
    """Modules imported before the classes are registered: the middleware's,
    then those of the included packages in the order the definition includes them."""
    return ["pymoxcpp"] + [module_name(p) for p in model.packages if p.included]


def bound_items(package) -> list:
    """Structures and interfaces in definition order: each gets a binder."""
    return [it for it in package.items if isinstance(it, (m.Struct, m.Interface))]


def binder(package, item) -> str:
    """"bind_Brelif_0002" for the second bound item of brelif."""
    number = next(i for i, it in enumerate(bound_items(package), start=1) if it is item)
    return "bind_%s_%04d" % (capitalised(package.name), number)


def service_doc(interface) -> str:
    return "Submodule for " + interface.name


def accessor(member) -> str:
    """How the data-type class exposes the member.

    common     getCommon/setCommon; the result holds the entity
    scalar     get/set of bool, int, float, str
    enum       get/set of an enumeration value
    array      get (a view that holds the entity), set, swap, shape
    enum_list  get/set of a Python list of enumeration values, shape
    """
    if member.is_common:
        return "common"
    if member.kind == "struct":
        raise m.ModelError("%s: no Python accessor for a structure member other than common" % member.name)
    if member.is_array:
        if member.kind == "enum":
            return "enum_list"
        if member.type not in VECTOR_CLASSES:
            raise m.ModelError("%s: no Python array class for %s" % (member.name, member.type))
        return "array"
    return "enum" if member.kind == "enum" else "scalar"


def vector_class(member) -> str:
    return VECTOR_CLASSES[member.type]


class ServiceSubmodules:
    """The four submodules that a service's binder creates, in this order:
    its synchronous and asynchronous clients, then its synchronous and
    asynchronous Python-implemented services. Each is (name, doc)."""

    def __init__(self, interface):
        low = interface.name.lower()
        self.sync_client = (interface.name + "Sync", "Submodule for %sSync" % low)
        self.async_client = (interface.name + "Async", "Submodule for %sAsync" % low)
        # Both service docs name the synchronous client: the names are the system's own.
        self.sync_service = (interface.name + "SyncService", "Sync service implementation for %sSync" % low)
        self.async_service = (interface.name + "AsyncService", "Async service implementation for %sSync" % low)


def service_submodules(interface) -> ServiceSubmodules:
    return ServiceSubmodules(interface)


def call_arguments(method) -> str:
    """The argument names of a command, as a C++ call passes them on."""
    return ", ".join(a.name for a in method.arguments)


def parameters(method) -> str:
    """The C++ parameter list of a command."""
    return ", ".join("%s %s" % (a.cpp_param, a.name) for a in method.arguments)
