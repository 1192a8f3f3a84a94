#!/usr/bin/python3
# A GTK window whose one text view holds a long text: 4,096 lines of "a😀" pairs (over a megabyte,
# half of its characters beyond the Basic Multilingual Plane), then the text given, with the caret
# at the end, as a field holds what was just typed into it.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(title="Large field")
view = Gtk.TextView()
text = view.get_buffer()
text.set_text(("a\U0001F600" * 64 + "\n") * 4096 + sys.argv[1])
text.place_cursor(text.get_end_iter())
scroll = Gtk.ScrolledWindow()
scroll.add(view)
window.add(scroll)
window.set_default_size(480, 320)
window.connect("destroy", Gtk.main_quit)
window.show_all()
view.grab_focus()
Gtk.main()
