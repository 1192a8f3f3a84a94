# What the scripts that drive windows over the accessibility bus share: waiting until the bus answers,
# and reading an application's whole tree of accessible nodes at once.
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

ACCESSIBLE = "org.a11y.atspi.Accessible"
PROPERTIES = "org.freedesktop.DBus.Properties"
ROOT = "/org/a11y/atspi/accessible/root"
SHOWING = int(Atspi.StateType.SHOWING)
DEEPEST = 60  # a deeper node is not looked at: a tree that loops ends there

_bus = None
_NAME = GLib.Variant("(ss)", (ACCESSIBLE, "Name"))
_roles = {}  # (bus name, path) -> role name: a node keeps its role, and its path, while it lives


def _connect():
    # The bus's address from the session bus and a registered connection to it.
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                              GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, -1, None)
    return Gio.DBusConnection.new_for_address_sync(
        reply.unpack()[0],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


def _answers():
    # The registry's answer on a connection of our own: what the accessibility library does as it
    # connects, asked by a plain D-Bus client, which reports a failure where the library would stop
    # the process. The connection stays for the tree's reads.
    global _bus
    try:
        bus = _connect()
        bus.call_sync("org.a11y.atspi.Registry", ROOT, PROPERTIES, "Get",
                      GLib.Variant("(ss)", (ACCESSIBLE, "ChildCount")), None, Gio.DBusCallFlags.NONE, -1, None)
        _bus = bus
        return True
    except GLib.Error:
        return False


def wait_until_it_answers(seconds):
    """Returns once the accessibility bus answers; exits 1 when it has not within `seconds`.

    A client that cannot register with the accessibility bus stops its process (GLib's g_error): a
    script asks first, and uses the accessibility library only once the bus answered."""
    deadline = time.time() + seconds
    while not _answers():
        if time.time() > deadline:
            print("the accessibility bus does not answer", file=sys.stderr)
            sys.exit(1)
        time.sleep(0.2)


def _ask_all(asks):
    """Sends every call of `asks` ((bus name, path, interface, method, arguments) each) at once and
    returns their answers in the same order, None where a call failed (a node that went away).

    A walk of a window asks a thousand nodes; one call after the other, each waits its round trip
    through the bus and the application's event loop, and a walk took seconds on a busy machine."""
    context = GLib.MainContext.new()
    context.push_thread_default()
    try:
        answers, left = [None] * len(asks), [len(asks)]

        def done(bus, result, index):
            try:
                answers[index] = bus.call_finish(result).unpack()
            except GLib.Error:
                pass
            left[0] -= 1

        for index, (name, path, interface, method, arguments) in enumerate(asks):
            _bus.call(name, path, interface, method, arguments, None, Gio.DBusCallFlags.NONE, -1, None, done, index)
        while left[0]:
            context.iteration(True)
        return answers
    finally:
        context.pop_thread_default()


def application_named(name):
    """The bus name of the application of that name on the accessibility bus, or None."""
    listed = _ask_all([("org.a11y.atspi.Registry", ROOT, ACCESSIBLE, "GetChildren", None)])[0]
    apps = listed[0] if listed else []
    names = _ask_all([(bus, path, PROPERTIES, "Get", _NAME) for bus, path in apps])
    for (bus, _), answer in zip(apps, names):
        if answer is not None and answer[0] == name:
            return bus
    return None


def _role_name(number):
    try:
        return Atspi.role_get_name(Atspi.Role(number)) or ""
    except (ValueError, TypeError):
        return ""


def _ask_roles(level):
    """Asks the roles of the nodes of `level` that were not asked before."""
    new = [(bus, path) for _, bus, path in level if (bus, path) not in _roles]
    for node, role in zip(new, _ask_all([(bus, path, ACCESSIBLE, "GetRole", None) for bus, path in new])):
        if role is not None:
            _roles[node] = _role_name(role[0])


def nodes(bus_name, shown_only=False, of_role=lambda role: True):
    """The nodes of the application's tree whose role name passes `of_role`, as (index path, role
    name, name), in the tree's order (a node before its children, children in their order): the
    index path leads there from the application with get_child_at_index. With `shown_only`, a node
    below a window that is not showing is left out with its children (a hidden pane's controls).

    The tree is read a level at a time, each level's calls sent together; only the nodes of the
    roles asked for are asked their names."""
    found, level = [], [((), bus_name, ROOT)]
    for depth in range(DEEPEST + 1):
        if not level:
            break
        if shown_only and depth > 1:
            states = _ask_all([(bus, path, ACCESSIBLE, "GetState", None) for _, bus, path in level])
            level = [node for node, state in zip(level, states)
                     if state is not None and state[0][SHOWING // 32] >> (SHOWING % 32) & 1]
        _ask_roles(level)
        below, wanted = [], []
        all_children = _ask_all([(bus, path, ACCESSIBLE, "GetChildren", None) for _, bus, path in level])
        for (indices, bus, path), children in zip(level, all_children):
            role = _roles.get((bus, path))
            if role is None or children is None:
                continue  # went away while the tree was read
            if of_role(role):
                wanted.append((indices, role, bus, path))
            below += [(indices + (i,), child_bus, child) for i, (child_bus, child) in enumerate(children[0])]
        names = _ask_all([(bus, path, PROPERTIES, "Get", _NAME) for _, _, bus, path in wanted])
        found += [(indices, role, name[0]) for (indices, role, _, _), name in zip(wanted, names) if name is not None]
        level = below
    found.sort()
    return found


def resolve(app, indices, role, name):
    """The node at the index path below the application's Atspi node, when it is still the node of
    that role and name; else None (the tree changed since it was read)."""
    node = app
    try:
        for i in indices:
            node = node.get_child_at_index(i)
            if node is None:
                return None
        if node.get_role_name() == role and (node.get_name() or "") == name:
            return node
    except Exception:
        pass  # went away
    return None
