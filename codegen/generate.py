#!/usr/bin/env python3
"""Render C++ (and other artifacts) from an interface definition.

    generate.py --xml brelif.xml [--side brelif.wql.json] [--package brelif]
                --outdir DIR --render "TEMPLATE PER PATTERN" [--render ...] [--list]

TEMPLATE is a path below codegen/templates; PER is "once", "struct", "enum",
"exception", "interface" (one output per item of the package) or "<facts module>.<function>"
(one output per item that the function lists for the package); PATTERN names
the output below DIR, with {package} and {name} filled in. --list prints the
outputs and writes nothing (CMake asks for them at configure time).
"""
import argparse
import importlib
import os
import pkgutil
import sys

import jinja2

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model as model_mod  # noqa: E402

TEMPLATE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "templates")


def make_env():
    env = jinja2.Environment(
        loader=jinja2.FileSystemLoader(TEMPLATE_DIR),
        undefined=jinja2.StrictUndefined,
        trim_blocks=True,
        lstrip_blocks=True,
        keep_trailing_newline=True,
    )
    env.filters["hex32"] = lambda v: "0x%08x" % v
    env.filters["basename"] = os.path.basename

    def fail(message):
        raise model_mod.ModelError(message)

    env.globals["fail"] = fail
    import facts
    for info in pkgutil.iter_modules(facts.__path__):
        env.globals[info.name] = importlib.import_module("facts." + info.name)
    return env


def items_for(package, per):
    if per == "once":
        return [None]
    if per == "struct":
        return package.structs
    if per == "enum":
        return package.enums
    if per == "exception":
        return package.exceptions
    if per == "interface":
        return package.interfaces
    if "." in per:
        # A facts function that lists a flavour's own items (dds.structures).
        module, function = per.split(".", 1)
        return getattr(importlib.import_module("facts." + module), function)(package)
    raise model_mod.ModelError("unknown PER %r (once, struct, enum, exception, interface, <facts>.<function>)" % per)


def plan(model, package, renders):
    """Yield (template, item, output path relative to outdir)."""
    for spec in renders:
        parts = spec.split()
        if len(parts) != 3:
            raise model_mod.ModelError("--render wants \"TEMPLATE PER PATTERN\", got %r" % spec)
        template, per, pattern = parts
        for item in items_for(package, per):
            name = item.name if item is not None else package.name
            yield template, item, pattern.format(package=package.name, name=name)


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--xml", required=True)
    ap.add_argument("--side")
    ap.add_argument("--package", help="package to render (default: the defined, not included one)")
    ap.add_argument("--outdir", required=True)
    ap.add_argument("--render", action="append", default=[])
    ap.add_argument("--list", action="store_true")
    args = ap.parse_args(argv)
    try:
        model = model_mod.build(args.xml, args.side)
        package = model.find_package(args.package) if args.package else model.package
        jobs = list(plan(model, package, args.render))
        if args.list:
            print(";".join(os.path.join(args.outdir, out) for _, _, out in jobs))
            return 0
        env = make_env()
        for template, item, out in jobs:
            text = env.get_template(template).render(
                model=model, package=package, item=item, source_file=os.path.basename(args.xml))
            write_if_changed(os.path.join(args.outdir, out), text)
    except model_mod.ModelError as e:
        print("codegen: error: %s" % e, file=sys.stderr)
        return 1
    except jinja2.TemplateError as e:
        print("codegen: template error: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
