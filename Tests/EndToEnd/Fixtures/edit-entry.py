#!/usr/bin/python3
# Edits the focused text field of an application over the accessibility bus, as a user fixing a
# word by hand would: replaces the characters [start, end) with a text.
#   edit-entry.py <pid> <start> <end> <replacement>
# Waits up to a minute for the field; exits 1 with the reason on standard error.
import sys, time, warnings

import gi

warnings.filterwarnings("ignore", category=DeprecationWarning)
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def focused_text(node, depth=0):
    if depth > 60:
        return None
    try:
        if depth > 0 and node.get_state_set().contains(Atspi.StateType.FOCUSED) and node.get_editable_text_iface():
            return node
        for i in range(node.get_child_count()):
            found = focused_text(node.get_child_at_index(i), depth + 1)
            if found is not None:
                return found
    except Exception:
        pass  # a node that went away while the tree was walked
    return None


def main():
    pid, start, end, replacement = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    deadline = time.time() + 60
    while time.time() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None or app.get_process_id() != pid:
                continue
            field = focused_text(app)
            if field is None:
                continue
            editable = field.get_editable_text_iface()
            editable.delete_text(start, end)
            editable.insert_text(start, replacement, len(replacement.encode("utf-8")))
            text = field.get_text_iface()
            print(text.get_text(0, text.get_character_count()))
            return 0
        time.sleep(0.1)
    print("edit-entry.py: no focused text field in process %d" % pid, file=sys.stderr)
    return 1


sys.exit(main())
