"""DDS adapter facts: how the adapter `generated::ddsimpl::<pkg>::<Type>` holds
each member of its DDS sample.

- `common` (a nested structure): a Structure view with an adapter of its own;
- an array of numbers or bools: a NoCopySequence (pointer to the sequence and
  the read-only view the getter returns);
- an array of enumerations: a MirroredSequence (pointer to the sequence and a
  mirror in the model's enumeration type);
- anything else: a pointer to the member inside the sample.
"""
from facts import dds

NAMESPACE = "generated::ddsimpl"
ICD = "::tarn::mox::icd::dds"

# Of a sibling package only the structures that interface types embed get an
# adapter here (the platform stand-in has no model class for the others).
SIBLING_ADAPTERS = {"kivif": ("CommonSvParameters",)}

HELPER_HEADERS = {
    "structure": "mox/dds/icd/Structure.hpp",
    "sequence": "mox/dds/icd/NoCopySequence.hpp",
    "mirror": "mox/dds/icd/MirroredSequence.hpp",
}


def structures(package):
    """The structures of the package that get an adapter."""
    if package.included:
        wanted = SIBLING_ADAPTERS.get(package.name, ())
        return [s for s in package.structs if s.name in wanted]
    return list(package.structs)


def qualified(item):
    """C++ name of the adapter of a structure: ::generated::ddsimpl::brelif::PsStatusSv."""
    return "::%s::%s::%s" % (NAMESPACE, item.package, item.name)


def model_type(item):
    """The abstract model type the adapter implements: ::brelif::PsStatusSv."""
    return "::%s::%s" % (item.package, item.name)


def holding(member):
    """How the adapter holds the member: structure, sequence, mirror or pointer."""
    if member.kind == "struct":
        return "structure"
    if member.is_array:
        return "sequence" if member.kind == "basic" else "mirror"
    return "pointer"


def fields(item):
    """Members in field order: nested structures first, then the rest in member order."""
    nested = [m for m in item.members if holding(m) == "structure"]
    return nested + [m for m in item.members if holding(m) != "structure"]


def field_name(member):
    return member.name + "_"


def nested_adapter(member):
    """The adapter of a nested structure: ::generated::ddsimpl::kivif::CommonSvParameters."""
    return "::%s::%s" % (NAMESPACE, member.type_name)


def field_type(member):
    """C++ type of the adapter's field for the member."""
    how = holding(member)
    if how == "structure":
        return "%s::Structure<::%s, %s>" % (ICD, member.type_name, dds.element_type(member))
    if how == "sequence":
        return "%s::NoCopySequence<%s, %s>" % (ICD, member.cpp_element, dds.cpp_type(member))
    if how == "mirror":
        return "%s::MirroredSequence<%s, %s>" % (ICD, member.cpp_element, dds.element_type(member))
    return "%s*" % dds.cpp_type(member)


def helper_headers(item):
    """Headers of the helpers the adapter's fields use."""
    out = []
    for m in fields(item):
        h = HELPER_HEADERS.get(holding(m))
        if h and h not in out:
            out.append(h)
    return out


def nested_headers(item):
    """Headers of the adapters of nested structures ("kivif/ddsimpl/CommonSvParameters.hpp")."""
    out = []
    for m in fields(item):
        if holding(m) == "structure":
            h = "%s/ddsimpl/%s.hpp" % tuple(m.type_name.split("::"))
            if h not in out:
                out.append(h)
    return out


def read(member, expr):
    """C++ expression of the model value read from the sample value `expr`."""
    if member.kind == "enum":
        return "static_cast<%s>(%s)" % (member.cpp_value, expr)
    return expr


def write(member, expr):
    """C++ expression of the sample value written from the model value `expr`."""
    if member.kind == "enum":
        return "static_cast<%s>(%s)" % (dds.element_type(member), expr)
    return expr
