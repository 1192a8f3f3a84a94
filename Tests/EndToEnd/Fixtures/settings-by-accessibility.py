#!/usr/bin/python3
# Drives the windows of a running varnoli over the accessibility bus, as an assistive tool would.
# Each argument is one step, run in order; a step that finds nothing within a minute fails (the
# limit only ends a wait for what never comes; a busy machine may take its time):
#   select:<name>       click (with xdotool) the selectable list item of that name (a settings pane's
#                       row in the sidebar, not the group heading above it that may share its name)
#   context:<text>      right-click (with xdotool) the shown list item whose name holds the text (a row
#                       of the history popup, named by its source and its text), which opens its menu
#   press:<prefix>      press the push button whose name starts with the prefix
#   choose-cells:<name>|<name>...  select the rows of these table cells one after the other through
#                       the table interface, at once (they may lie outside the window's
#                       visible part, where a click would not reach them)
#   wait-cell:<prefix>  wait until a shown table cell whose name starts with the prefix exists
#   click:<name>        click (with xdotool) the shown control of exactly that name (not a label), as
#                       a user would (a disclosure chevron answers a click, not a toggle action)
#   wait-button:<name>  wait until a push button of exactly that name exists
#   wait-label:<prefix> wait until a label whose name starts with the prefix exists
#   labels              print the name of every label, one "label <name>" line each
#   boxes:<role>=<name>|<name>...  print "box <role> <name> <x> <y> <width> <height>" for every shown
#                       node of that role and one of these names that has a size on screen (at once)
#   names               print the role and name of every shown named node, one "<role>: <name>" line each
#   wait-item:<prefix>  wait until a list item whose name starts with the prefix exists
#   gone-item:<prefix>  wait until no list item's name starts with the prefix
#   items               print the name of every list item, one "item <name>" line each
#   shows:<prefix>=<text>  wait until a shown push button whose name starts with the prefix
#                       shows the text (its accessible description)
#   press-shown:<prefix>  press the shown push button whose name starts with the prefix
#   press-named:<name>  press the shown push button of exactly that name (a sheet's "Delete" beside
#                       the pane's "Delete All…")
#   press-after:<keys>=<name>  find the push button of exactly that name while it is still hidden,
#                       type the keys (separated by spaces) with xdotool, then press the button as soon as it shows (a
#                       button that goes away by itself soon after: found before, only its state is
#                       read after, which takes no walk of the tree on a busy machine)
#   click:<name>        click (with xdotool) the shown control of exactly that name (not a label), as
#                       focus does, without waiting for the focus (a disclosure group's chevron)
#   keys:<keys>         type the keys with xdotool into the window in front ("ctrl+alt+y")
#   focus:<name>        click (with xdotool) the shown control of exactly that name (not a label)
#                       and wait until it has the keyboard focus (a pop-up button: until it opened)
#   type:<text>         type the text with xdotool into the focused control
#   append:<name>=<text>  insert the text, one character at a time, at the end of the shown editable
#                       text of exactly that name (through its editable-text interface: it may lie
#                       outside the window's visible part, where a click would not reach it)
#   activate:<title>    bring the window of exactly that title to the front with xdotool, once it is shown
#   click-combo:<name>  click (with xdotool) the shown combo box of exactly that name, which opens its list
#   value:<name>=<low>..<high>  wait until the shown control of exactly that name (a level meter)
#                       has a value between low and high; prints "value <name> <value>"
#   shown-label:<prefix>  wait until a shown label whose name starts with the prefix has a size on
#                       screen; prints "label <name> <width>x<height>"
#   checked:<name>=<yes|no>  wait until the shown control of exactly that name (a switch) is checked
#                       or not
# Exits 1 with the failed step on standard error.
import subprocess, sys, time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

sys.dont_write_bytecode = True  # the module beside this script is not compiled into the source tree
import accessibility_bus  # noqa: E402

# Every wait ends on its event; the limit only ends a run that would wait for ever. It is generous:
# on a busy machine the bus has been seen to take over a minute to answer a new client after a
# program on it was ended.
WAIT_SECONDS = 150


class Application:
    """The running varnoli on the bus: its node and its bus name, on which its tree is read at once."""

    def __init__(self, node, bus):
        self.node, self.bus = node, bus

    def entries(self, of_role, matches, shown_only=False):
        """(role name, name) of every node whose role passes `of_role` and that `matches` the name, in
        the tree's order (a hidden pane's controls left out with `shown_only`); each after its index path."""
        return [entry for entry in accessibility_bus.nodes(self.bus, shown_only, of_role) if matches(entry[2])]

    def find_all(self, of_role, matches, shown_only=False, also=lambda node: True, first=False):
        """The nodes whose role passes `of_role`, whose name `matches` and that pass `also`, in the
        tree's order."""
        found = []
        for indices, role, name in self.entries(of_role, matches, shown_only):
            node = accessibility_bus.resolve(self.node, indices, role, name)
            if node is not None and also(node):
                found.append(node)
                if first:
                    break
        return found


def application():
    bus = accessibility_bus.application_named("varnoli")
    if bus is None:
        return None
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "varnoli":
            return Application(app, bus)
    return None


def wait_for(role, test, also=lambda node: True, shown_only=False):
    deadline = time.time() + WAIT_SECONDS
    while time.time() < deadline:
        app = application()
        if app is not None:
            # What is shown is walked first, and the hidden panes only when it holds no match: each
            # node costs the program calls on the bus, and the whole settings window has twenty
            # times the nodes of its shown part.
            for shown in (True,) if shown_only else (True, False):
                found = app.find_all(lambda r: r == role, test, shown, also, first=True)
                if found:
                    return found[0]
        time.sleep(0.2)
    return None


def wait_for_named_control(name, test=lambda node: True):
    deadline = time.time() + WAIT_SECONDS
    while time.time() < deadline:
        app = application()
        found = []
        if app is not None:
            found = app.find_all(lambda role: role != "label", lambda n: n == name, True, test, first=True)
        if found:
            return found[0]
        time.sleep(0.2)
    return None


def current_value(node):
    value = node.get_value_iface()
    return value.get_current_value() if value is not None else None


def wait_for_value(name, low, high):
    def within(node):
        value = current_value(node)
        return value is not None and low <= value <= high
    node = wait_for_named_control(name, within)
    return current_value(node) if node is not None else None


def step(text):
    kind, _, argument = text.partition(":")
    if kind in ("select", "context"):
        item = wait_for("list item", (lambda name: name == argument) if kind == "select" else (lambda name: argument in name),
                        lambda node: kind == "context" or node.get_state_set().contains(Atspi.StateType.SELECTABLE),
                        shown_only=kind == "context")
        if item is None:
            return False
        box = item.get_extents(Atspi.CoordType.SCREEN)
        subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2),
                        "click", "1" if kind == "select" else "3"], check=True)
        return True
    if kind == "choose-cells":
        cells = []
        for name in argument.split("|"):
            cell = wait_for("table cell", lambda n, name=name: n == name, shown_only=True)
            if cell is None:
                return False
            cells.append(cell)
        for cell in cells:
            table = cell.get_parent()
            if not table.add_row_selection(table.get_row_at_index(cell.get_index_in_parent())):
                return False
        return True
    if kind == "wait-cell":
        return wait_for("table cell", lambda name: name.startswith(argument), shown_only=True) is not None
    if kind == "press":
        button = wait_for("push button", lambda name: name.startswith(argument))
        return button is not None and button.do_action(0)
    if kind == "click":
        control = wait_for_named_control(argument)
        if control is None:
            return False
        box = control.get_extents(Atspi.CoordType.SCREEN)
        subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2),
                        "click", "1"], check=True)
        return True
    if kind == "wait-button":
        return wait_for("push button", lambda name: name == argument) is not None
    if kind == "wait-label":
        return wait_for("label", lambda name: name.startswith(argument)) is not None
    if kind == "wait-item":
        return wait_for("list item", lambda name: name.startswith(argument)) is not None
    if kind == "gone-item":
        deadline = time.time() + WAIT_SECONDS
        while time.time() < deadline:
            app = application()
            if app is not None:
                if not app.entries(lambda role: role == "list item", lambda name: name.startswith(argument)):
                    return True
            time.sleep(0.2)
        return False
    if kind == "shows":
        prefix, _, text = argument.partition("=")
        return wait_for("push button", lambda name: name.startswith(prefix), lambda n: n.get_description() == text,
                        shown_only=True) is not None
    if kind == "press-shown":
        button = wait_for("push button", lambda name: name.startswith(argument), shown_only=True)
        return button is not None and button.do_action(0)
    if kind == "press-named":
        button = wait_for("push button", lambda name: name == argument, shown_only=True)
        return button is not None and button.do_action(0)
    if kind == "press-after":
        keys, _, name = argument.partition("=")
        button = wait_for("push button", lambda n: n == name)
        if button is None:
            return False
        subprocess.run(["xdotool", "key"] + keys.split(), check=True)
        deadline = time.time() + WAIT_SECONDS
        while not button.get_state_set().contains(Atspi.StateType.SHOWING):
            if time.time() > deadline:
                return False
            time.sleep(0.02)
        return button.do_action(0)
    if kind == "keys":
        subprocess.run(["xdotool", "key", argument], check=True)
        return True
    if kind in ("focus", "click"):
        deadline = time.time() + WAIT_SECONDS
        while time.time() < deadline:
            app = application()
            found = []
            if app is not None:
                found = app.find_all(lambda role: role != "label", lambda name: name == argument, True, first=True)
            if found:
                # The toolkit does not take focus requests over the bus: the control is clicked.
                box = found[0].get_extents(Atspi.CoordType.SCREEN)
                subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2),
                                "click", "1"], check=True)
                if kind == "click":
                    return True
                state = Atspi.StateType.EXPANDED if found[0].get_role_name() == "combo box" else Atspi.StateType.FOCUSED
                while not found[0].get_state_set().contains(state) and time.time() < deadline:
                    time.sleep(0.1)
                return found[0].get_state_set().contains(state)
            time.sleep(0.2)
        return False
    if kind == "append":
        name, _, text = argument.partition("=")
        field = wait_for("text", lambda n: n == name, shown_only=True)
        if field is None:
            return False
        editable = field.get_editable_text_iface()
        for character in text:
            end = field.get_character_count()
            if not editable.insert_text(end, character, len(character.encode("utf-8"))):
                return False
        return True
    if kind == "type":
        subprocess.run(["xdotool", "type", "--delay", "50", argument], check=True)
        return True
    if kind == "click-combo":
        combo = wait_for("combo box", lambda name: name == argument, shown_only=True)
        if combo is None:
            return False
        box = combo.get_extents(Atspi.CoordType.SCREEN)
        subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2),
                        "click", "1"], check=True)
        return True
    if kind == "value":
        name, _, bounds = argument.partition("=")
        low, _, high = bounds.partition("..")
        found = wait_for_value(name, float(low), float(high))
        if found is not None:
            print("value " + name + " " + str(found), flush=True)
        return found is not None
    if kind == "shown-label":
        def sized(node):
            box = node.get_extents(Atspi.CoordType.SCREEN)
            return box.width > 0 and box.height > 0
        label = wait_for("label", lambda name: name.startswith(argument), sized, shown_only=True)
        if label is not None:
            box = label.get_extents(Atspi.CoordType.SCREEN)
            print("label " + label.get_name() + " " + str(box.width) + "x" + str(box.height), flush=True)
        return label is not None
    if kind == "checked":
        name, _, wanted = argument.partition("=")
        want = wanted == "yes"
        return wait_for_named_control(name, lambda n: n.get_state_set().contains(Atspi.StateType.CHECKED) == want) is not None
    if kind == "activate":
        # The window may still be on its way to the screen: xdotool waits until it is there. Its
        # search ends with BadWindow when another window goes away while it walks the windows (a
        # window just closed by a key): it is asked again.
        deadline = time.time() + WAIT_SECONDS
        while time.time() < deadline:
            try:
                found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + argument + "$",
                                        "windowactivate", "--sync"], timeout=max(deadline - time.time(), 1),
                                       stderr=subprocess.PIPE, text=True)
            except subprocess.TimeoutExpired:
                return False
            if found.returncode == 0:
                return True
            sys.stderr.write(found.stderr)
            if "BadWindow" not in found.stderr:
                return False
        return False
    if kind == "names":
        app = application()
        for _, role, name in app.entries(lambda role: True, bool, True) if app is not None else []:
            print(role + ": " + name, flush=True)
        return app is not None
    if kind == "boxes":
        role, _, names = argument.partition("=")
        wanted = names.split("|")
        app = application()
        found = []
        if app is not None:
            found = app.find_all(lambda r: r == role, lambda name: name in wanted, True)
        for node in found:
            box = node.get_extents(Atspi.CoordType.SCREEN)
            if box.width > 0 and box.height > 0:
                print("box %s %s %d %d %d %d" % (role, node.get_name(), box.x, box.y, box.width, box.height), flush=True)
        return app is not None
    if kind in ("labels", "items"):
        role = "label" if kind == "labels" else "list item"
        app = application()
        for _, _, name in app.entries(lambda r: r == role, bool) if app is not None else []:
            print(kind[:-1] + " " + name, flush=True)
        return app is not None
    return False


accessibility_bus.wait_until_it_answers(WAIT_SECONDS)
begun = time.time()

for argument in sys.argv[1:]:
    if not step(argument):
        print("step failed: " + argument, file=sys.stderr)
        sys.exit(1)
    # How far a run that is ended got, and when.
    print("step done: %s (%.2f s)" % (argument, time.time() - begun), file=sys.stderr, flush=True)
