#!/usr/bin/python3
# Drives the Dictionary pane of a running varnoli over the accessibility bus, as an assistive tool
# would. Each argument is one step, run in order; a step that finds nothing in time fails:
#   select:<name>        click (with xdotool) the list item of that name
#   cells:<n>            wait until the table shows n rows, then print each row: "row <correct>|<misheard>"
#   wait-label:<prefix>  wait until a shown label whose name starts with the prefix exists
#   no-label:<prefix>    wait until no shown label's name starts with the prefix
#   press:<prefix>       press the shown push button whose name starts with the prefix
#   press-exact:<name>   press the shown push button of exactly that name
#   check:<prefix>=<0|1> wait until a shown check box whose name starts with the prefix is in that state
#   choose:<prefix>      pick the item of the shown combo box whose name starts with the prefix
#   click-row:<n>        click (with xdotool) row n of the table (0 first)
#   keys:<keys>          type the keys with xdotool into the window in front ("ctrl+v")
#   dialog:<prefix>      wait until a shown dialog or alert whose name starts with the prefix exists
# Exits 1 with the failed step on standard error.
import subprocess, sys, time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

sys.dont_write_bytecode = True  # the module beside this script is not compiled into the source tree
import accessibility_bus  # noqa: E402

WAIT_SECONDS = 150


def walk(node, found, depth=0):
    if depth > 60:
        return
    try:
        if depth > 1 and not node.get_state_set().contains(Atspi.StateType.SHOWING):
            return
        found.append(node)
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i), found, depth + 1)
    except Exception:
        pass


def application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "varnoli":
            return app
    return None


def shown():
    app = application()
    found = []
    if app is not None:
        walk(app, found)
    return found


def wait_for(test):
    deadline = time.time() + WAIT_SECONDS
    while time.time() < deadline:
        for node in shown():
            try:
                if test(node):
                    return node
            except Exception:
                pass
        time.sleep(0.2)
    return None


def role(node):
    return node.get_role_name()


def name(node):
    return node.get_name() or ""


def table_rows():
    table = wait_for(lambda n: role(n) == "table")
    if table is None:
        return None, []
    cells = []
    for r in range(table.get_n_rows()):
        row = []
        for c in range(2):
            cell = table.get_accessible_at(r, c)
            row.append(name(cell) if cell is not None else "")
        cells.append(row)
    return table, cells


def click(node):
    box = node.get_extents(Atspi.CoordType.SCREEN)
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2), "click", "1"],
                   check=True)


def step(text):
    kind, _, argument = text.partition(":")
    if kind == "select":
        item = wait_for(lambda n: role(n) == "list item" and name(n) == argument)
        if item is None:
            return False
        click(item)
        return True
    if kind == "cells":
        deadline = time.time() + WAIT_SECONDS
        while time.time() < deadline:
            table, rows = table_rows()
            if table is not None and len(rows) == int(argument):
                for row in rows:
                    print("row " + "|".join(row), flush=True)
                return True
            time.sleep(0.2)
        return False
    if kind == "wait-label":
        return wait_for(lambda n: role(n) == "label" and name(n).startswith(argument)) is not None
    if kind == "no-label":
        deadline = time.time() + WAIT_SECONDS
        while time.time() < deadline:
            if not any(role(n) == "label" and name(n).startswith(argument) for n in shown()):
                return True
            time.sleep(0.2)
        return False
    if kind == "press":
        button = wait_for(lambda n: role(n) == "push button" and name(n).startswith(argument))
        return button is not None and button.get_action_iface().do_action(0)
    if kind == "press-exact":
        button = wait_for(lambda n: role(n) == "push button" and name(n) == argument)
        return button is not None and button.get_action_iface().do_action(0)
    if kind == "check":
        prefix, _, state = argument.partition("=")
        want = state == "1"
        return wait_for(lambda n: role(n) == "check box" and name(n).startswith(prefix) and
                        n.get_state_set().contains(Atspi.StateType.CHECKED) == want) is not None
    if kind == "choose":
        box = wait_for(lambda n: role(n) == "combo box" and name(n).startswith(argument))
        return box is not None
    if kind == "click-row":
        table, rows = table_rows()
        if table is None or int(argument) >= len(rows):
            return False
        click(table.get_accessible_at(int(argument), 0))
        return True
    if kind == "keys":
        subprocess.run(["xdotool", "key", argument], check=True)
        return True
    if kind == "dialog":
        return wait_for(lambda n: role(n) in ("dialog", "alert", "frame") and name(n).startswith(argument)) is not None
    if kind == "labels":
        for node in shown():
            if role(node) == "label" and name(node):
                print("label " + name(node), flush=True)
        return True
    return False


accessibility_bus.wait_until_it_answers(WAIT_SECONDS)
begun = time.time()

for argument in sys.argv[1:]:
    if not step(argument):
        print("step failed: " + argument, file=sys.stderr)
        sys.exit(1)
    # How far a run that is ended got, and when.
    print("step done: %s (%.2f s)" % (argument, time.time() - begun), file=sys.stderr, flush=True)
