"""The interface model: the interface definition XML parsed once into plain objects.

Every fact a template needs and that follows from the definition (C++ value types,
accessor names, array-ness, wire constants) is computed here, where it is easy to
test, rather than spelled out in the templates.
"""
import json
import xml.parsers.expat
from dataclasses import dataclass, field
from typing import Dict, List, Optional


class ModelError(Exception):
    """A construct of the definition that the generator does not understand."""


BASIC_TYPES = ("boolean", "double", "float", "int32_t", "uint32_t", "uint16_t", "string")

# C++ value type of each basic interface type
# The sibling package's parameters that most topic structures hold as `common`.
COMMON = "kivif::CommonSvParameters"

CPP_BASIC = {
    "boolean": "bool",
    "double": "double",
    "float": "float",
    "int32_t": "int",
    "uint32_t": "unsigned int",
    "uint16_t": "unsigned short",
    "string": "std::string",
}


# ---------------------------------------------------------------- raw XML tree

@dataclass
class Node:
    tag: str
    attrs: Dict[str, str]
    line: int
    children: List["Node"] = field(default_factory=list)
    comments: List[str] = field(default_factory=list)  # comments directly inside, in order
    parent: Optional["Node"] = None
    # (kind, payload) in document order: ("elem", Node) or ("comment", text)
    content: list = field(default_factory=list)

    def where(self) -> str:
        parts = []
        node = self
        while node is not None:
            label = node.tag
            if "name" in node.attrs:
                label += '[name="%s"]' % node.attrs["name"]
            parts.append(label)
            node = node.parent
        return "/".join(reversed(parts)) + " (line %d)" % self.line


def parse_tree(path: str) -> Node:
    parser = xml.parsers.expat.ParserCreate("UTF-8")
    stack: List[Node] = []
    root: List[Node] = []

    def start(tag, attrs):
        node = Node(tag, dict(attrs), parser.CurrentLineNumber, parent=stack[-1] if stack else None)
        if stack:
            stack[-1].children.append(node)
            stack[-1].content.append(("elem", node))
        else:
            root.append(node)
        stack.append(node)

    def end(tag):
        stack.pop()

    def chardata(data):
        if data.strip() and stack:
            raise ModelError("%s: unexpected text %r" % (stack[-1].where(), data.strip()))

    def comment(text):
        if stack:
            stack[-1].comments.append(text.strip())
            stack[-1].content.append(("comment", text.strip()))

    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = chardata
    parser.CommentHandler = comment
    try:
        with open(path, "rb") as f:
            parser.ParseFile(f)
    except xml.parsers.expat.ExpatError as e:
        raise ModelError("%s: malformed XML: %s" % (path, e)) from None
    return root[0]


# ---------------------------------------------------------------- model objects

@dataclass
class Enum:
    name: str
    package: str
    enumerators: List[str]

    @property
    def qualified(self):
        return "%s::%s" % (self.package, self.name)


@dataclass
class Member:
    name: str
    type: str                 # interface type: a basic type or "nonBasic"
    type_name: Optional[str]  # resolved qualified name of a non-basic type, "pkg::Name"
    length: Optional[int]     # fixed array length, None for a single value
    kind: str = ""            # basic | string | enum | struct (filled by resolve)

    @property
    def accessor(self):
        """Member name with the first letter upper-cased: getPact_length."""
        return self.name[:1].upper() + self.name[1:]

    @property
    def is_array(self):
        return self.length is not None

    @property
    def is_common(self):
        return self.kind == "struct" and self.type_name == COMMON

    @property
    def cpp_element(self):
        """C++ type of one value of this member."""
        if self.kind in ("basic", "string"):
            return CPP_BASIC[self.type]
        return "::" + self.type_name

    @property
    def has_swap(self):
        return self.is_array and self.kind == "basic"

    @property
    def cpp_value(self):
        """C++ type in which the member travels through its accessors."""
        if self.is_array:
            if self.kind == "basic":
                return "tarn::mox::shared_vector<const %s>" % self.cpp_element
            return "std::vector<%s>" % self.cpp_element
        if self.kind == "struct":
            return "std::shared_ptr<%s>" % self.cpp_element
        return self.cpp_element

    @property
    def cpp_param(self):
        """C++ parameter type of the setter."""
        if self.is_array or self.kind in ("struct", "string"):
            return "const %s&" % self.cpp_value
        return self.cpp_value


@dataclass
class Struct:
    name: str
    package: str
    members: List[Member]
    comments: Dict[str, str]  # member name -> comment placed before it

    @property
    def qualified(self):
        return "%s::%s" % (self.package, self.name)

    @property
    def has_common(self):
        return any(m.is_common for m in self.members)


@dataclass
class Argument:
    name: str
    type: str
    type_name: Optional[str]
    kind: str = ""

    @property
    def cpp_param(self):
        if self.kind == "struct":
            return "const std::shared_ptr<::%s>&" % self.type_name
        if self.kind == "enum":
            return "::" + self.type_name
        if self.kind == "string":
            return "const std::string&"
        return CPP_BASIC[self.type]


@dataclass
class Method:
    name: str
    return_type: str
    throws: str
    arguments: List[Argument]

    @property
    def number(self):
        return self._number


@dataclass
class Interface:
    name: str
    package: str
    methods: List[Method]
    service_hash: Optional[int] = None


@dataclass
class Exception_:
    name: str
    package: str
    members: List[Member]

    @property
    def qualified(self):
        return "%s::%s" % (self.package, self.name)


@dataclass
class Package:
    name: str
    enums: List[Enum] = field(default_factory=list)
    structs: List[Struct] = field(default_factory=list)
    exceptions: List[Exception_] = field(default_factory=list)
    interfaces: List[Interface] = field(default_factory=list)
    included: bool = False
    items: list = field(default_factory=list)  # enums, structs, exceptions, interfaces in definition order

    @property
    def registered_names(self):
        """(C++ type, B, registered suffix) of every MoxTypeTraits entry, in definition order.

        Each service brings its synchronous form, both client forms and its
        asynchronous form; only the asynchronous form is registered with B false.
        """
        out = []
        for it in self.items:
            if isinstance(it, Struct):
                out.append((it.name, "true", it.name))
            elif isinstance(it, Interface):
                for n in (it.name, it.name + "Sync", it.name + "Async"):
                    out.append((n, "true", n))
                out.append(("Async" + it.name, "false", "Async" + it.name))
        return out

    def struct(self, name):
        for s in self.structs:
            if s.name == name:
                return s
        raise KeyError(name)


@dataclass
class Model:
    source_path: str
    source_text: str
    packages: List[Package]
    type_hashes: Dict[str, int] = field(default_factory=dict)

    @property
    def package(self) -> Package:
        """The package the definition is about (the last, not included one)."""
        return [p for p in self.packages if not p.included][-1]

    def find_package(self, name) -> Package:
        for p in self.packages:
            if p.name == name:
                return p
        raise ModelError("no package %r in %s" % (name, self.source_path))


# ---------------------------------------------------------------- building

ALLOWED = {
    # element: (allowed parents, required attributes, optional attributes)
    "types": ((None, "include"), (), ()),
    "include": (("types",), ("href",), ()),
    "package": (("types",), ("name",), ()),
    "enum": (("package",), ("name",), ()),
    "enumerator": (("enum",), ("name",), ()),
    "struct": (("package",), ("name",), ("trace",)),
    "exception": (("package",), ("name",), ()),
    "member": (("struct", "exception"), ("name", "type"), ("nonBasicTypeName", "arrayDimensions", "key")),
    "interface": (("package",), ("name",), ()),
    "method": (("interface",), ("name", "returnType"), ("throws",)),
    "argument": (("method",), ("name", "type"), ("nonBasicTypeName",)),
}


def _check_node(node: Node):
    if node.tag not in ALLOWED:
        raise ModelError("%s: unknown element <%s>" % (node.where(), node.tag))
    parents, required, optional = ALLOWED[node.tag]
    parent_tag = node.parent.tag if node.parent else None
    if parent_tag not in parents:
        raise ModelError("%s: <%s> is not allowed inside <%s>" % (node.where(), node.tag, parent_tag))
    for a in required:
        if not node.attrs.get(a):
            raise ModelError("%s: <%s> lacks the attribute %s" % (node.where(), node.tag, a))
    for a in node.attrs:
        if a not in required and a not in optional:
            raise ModelError("%s: <%s> has an unknown attribute %s" % (node.where(), node.tag, a))
    for c in node.children:
        _check_node(c)


def _member(node: Node) -> Member:
    t = node.attrs["type"]
    name = node.attrs["name"]
    if t != "nonBasic" and t not in BASIC_TYPES:
        raise ModelError("%s: unknown type %r" % (node.where(), t))
    type_name = node.attrs.get("nonBasicTypeName")
    if (t == "nonBasic") != (type_name is not None):
        raise ModelError("%s: nonBasicTypeName goes with type \"nonBasic\" and only with it" % node.where())
    length = None
    dims = node.attrs.get("arrayDimensions")
    if dims is not None:
        inner = dims[1:-1] if dims.startswith("(") and dims.endswith(")") else ""
        if not inner.isdigit() or int(inner) <= 0:
            raise ModelError("%s: malformed arrayDimensions %r" % (node.where(), dims))
        length = int(inner)
    if node.attrs.get("key", "false") != "false":
        raise ModelError("%s: key members are not supported" % node.where())
    m = Member(name, t, type_name, length)
    m._node = node
    return m


def build(path: str, side_table: Optional[str] = None) -> Model:
    tree = parse_tree(path)
    if tree.tag != "types":
        raise ModelError("%s: the root element is <%s>, expected <types>" % (tree.where(), tree.tag))
    _check_node(tree)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    packages: List[Package] = []

    def walk_types(types_node: Node, included: bool):
        pkgs = [c for c in types_node.children if c.tag == "package"]
        if len(pkgs) != 1:
            raise ModelError("%s: expected exactly one <package>, found %d" % (types_node.where(), len(pkgs)))
        for c in types_node.children:
            if c.tag == "include":
                inner = [n for n in c.children if n.tag == "types"]
                if len(inner) != 1:
                    raise ModelError("%s: <include> must hold one <types>" % c.where())
                walk_types(inner[0], True)
        packages.append(_package(pkgs[0], included))

    walk_types(tree, False)
    model = Model(path, text, packages)
    _resolve(model)
    if side_table:
        _load_side_table(model, side_table)
    return model


def _package(node: Node, included: bool) -> Package:
    pkg = Package(node.attrs["name"], included=included)
    for c in node.children:
        if c.tag == "enum":
            names = [e.attrs["name"] for e in c.children]
            if not names:
                raise ModelError("%s: an enumeration needs enumerators" % c.where())
            pkg.enums.append(Enum(c.attrs["name"], pkg.name, names))
            pkg.items.append(pkg.enums[-1])
        elif c.tag == "struct":
            comments, pending = {}, None
            members = []
            for kind, item in c.content:
                if kind == "comment":
                    pending = item
                else:
                    m = _member(item)
                    if pending is not None:
                        comments[m.name] = pending
                        pending = None
                    members.append(m)
            if not members:
                raise ModelError("%s: a structure needs members" % c.where())
            _unique([m.name for m in members], c)
            pkg.structs.append(Struct(c.attrs["name"], pkg.name, members, comments))
            pkg.items.append(pkg.structs[-1])
        elif c.tag == "exception":
            pkg.exceptions.append(Exception_(c.attrs["name"], pkg.name, [_member(m) for m in c.children]))
            pkg.items.append(pkg.exceptions[-1])
        elif c.tag == "interface":
            methods = []
            for i, mn in enumerate(c.children, start=1):
                args = []
                for a in mn.children:
                    t = a.attrs["type"]
                    if t != "nonBasic" and t not in BASIC_TYPES:
                        raise ModelError("%s: unknown type %r" % (a.where(), t))
                    arg = Argument(a.attrs["name"], t, a.attrs.get("nonBasicTypeName"))
                    arg._node = a
                    args.append(arg)
                m = Method(mn.attrs["name"], mn.attrs["returnType"], mn.attrs.get("throws", ""), args)
                m._number = i
                methods.append(m)
            _unique([m.name for m in methods], c)
            pkg.interfaces.append(Interface(c.attrs["name"], pkg.name, methods))
            pkg.items.append(pkg.interfaces[-1])
    return pkg


def _unique(names, node):
    seen = set()
    for n in names:
        if n in seen:
            raise ModelError("%s: %r is defined twice" % (node.where(), n))
        seen.add(n)


def _lookup(model: Model, package: str, ref: str, node) -> tuple:
    """Resolve a nonBasicTypeName to (kind, "pkg::Name")."""
    if ref.startswith("::"):
        parts = ref[2:].split("::")
        if len(parts) != 2:
            raise ModelError("%s: malformed type name %r" % (node.where(), ref))
        pkg_name, name = parts
    else:
        pkg_name, name = package, ref
    for p in model.packages:
        if p.name != pkg_name:
            continue
        if any(e.name == name for e in p.enums):
            return "enum", "%s::%s" % (pkg_name, name)
        if any(s.name == name for s in p.structs):
            return "struct", "%s::%s" % (pkg_name, name)
    raise ModelError("%s: unknown type %r" % (node.where(), ref))


def _resolve(model: Model):
    for p in model.packages:
        for s in p.structs:
            for m in s.members:
                if m.type == "nonBasic":
                    m.kind, m.type_name = _lookup(model, p.name, m.type_name, m._node)
                    if m.kind == "struct" and m.is_array:
                        raise ModelError("%s: arrays of structures are not supported" % m._node.where())
                else:
                    m.kind = "string" if m.type == "string" else "basic"
                    if m.kind == "string" and m.is_array:
                        raise ModelError("%s: arrays of strings are not supported" % m._node.where())
        for e in p.exceptions:
            for m in e.members:
                m.kind = "string" if m.type == "string" else "basic"
        for i in p.interfaces:
            for meth in i.methods:
                for a in meth.arguments:
                    if a.type == "nonBasic":
                        a.kind, a.type_name = _lookup(model, p.name, a.type_name, a._node)
                    else:
                        a.kind = "string" if a.type == "string" else "basic"


def _load_side_table(model: Model, path: str):
    with open(path, encoding="utf-8") as f:
        table = json.load(f)
    pkg = model.package
    known = {s.name for s in pkg.structs}
    for name, value in table.get("typeHashes", {}).items():
        if name not in known:
            raise ModelError("%s: type hash for unknown structure %r" % (path, name))
        model.type_hashes[name] = _hash(value, path, name)
    for name, value in table.get("serviceHashes", {}).items():
        matches = [i for i in pkg.interfaces if i.name == name]
        if not matches:
            raise ModelError("%s: service hash for unknown interface %r" % (path, name))
        matches[0].service_hash = _hash(value, path, name)


def _hash(value, path, name) -> int:
    try:
        v = int(value, 16)
    except (TypeError, ValueError):
        raise ModelError("%s: hash of %s is not a hexadecimal number: %r" % (path, name, value)) from None
    if not 0 <= v <= 0xFFFFFFFF:
        raise ModelError("%s: hash of %s does not fit 32 bits" % (path, name))
    return v
