"""Entry-point facts: the exported creation functions of a binding library.

The middleware finds a function by joining "generated", the flavour, the kind,
and the registered name of the type ("<package>_<Type>", as MoxTypeTraits has
it) with underscores.
"""

KINDS = ("Publisher", "Subscriber", "MrvSubscriber", "DataEntity")


def registered_name(struct):
    """The registered name of a topic structure: brelif_PsStatusSv."""
    return "%s_%s" % (struct.package, struct.name)


def symbol(flavour, kind, struct):
    """generated_dds_Publisher_brelif_PsStatusSv."""
    if kind not in KINDS:
        raise ValueError("unknown entry-point kind %r" % kind)
    return "generated_%s_%s_%s" % (flavour, kind, registered_name(struct))


def client_symbol(flavour, iface, form):
    """generated_wql_Client_brelif_PsCmdsSync: the client of the service in
    `form`, "Sync" or "Async", registered as <package>_<Service><form>."""
    if form not in ("Sync", "Async"):
        raise ValueError("unknown client form %r" % form)
    return "generated_%s_Client_%s_%s%s" % (flavour, iface.package, iface.name, form)


def register_symbol(flavour, iface, form):
    """generated_wql_Server_registerService_brelif_AsyncPsCmds: registration of
    a service object of the interface in `form`, "" (synchronous) or "Async",
    registered as <package>_<form><Service>."""
    if form not in ("", "Async"):
        raise ValueError("unknown service form %r" % form)
    return "generated_%s_Server_registerService_%s_%s%s" % (flavour, iface.package, form, iface.name)


def library(flavour, package):
    """File name of the binding library: libmox-dds-brelif.so."""
    return "libmox-%s-%s.so" % (flavour, package.name)
