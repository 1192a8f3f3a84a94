#!/usr/bin/python3
# The window in front that a paste lands in: a GTK window titled "Target" with one entry. Each time
# the entry's text changes it is written, with a line feed, to the file given, through a new file
# renamed over it so that a reader never sees half of it: a test waits for the text itself, where a
# key that closes the window could overtake the paste's transfer on a busy machine.
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

out = sys.argv[1]


def changed(entry):
    with open(out + ".new", "w", encoding="utf-8") as f:
        f.write(entry.get_text() + "\n")
    os.replace(out + ".new", out)


window = Gtk.Window(title="Target")
entry = Gtk.Entry()
entry.connect("changed", changed)
window.add(entry)
window.set_default_size(320, 40)
window.connect("destroy", Gtk.main_quit)
window.show_all()
entry.grab_focus()
Gtk.main()
