# What the scripts that drive windows over the accessibility bus share: waiting until the bus answers.
import sys
import time

from gi.repository import Gio, GLib


def _answers():
    # The bus's address from the session bus, a registered connection to it, and its registry's
    # answer: what the accessibility library does as it connects, asked by a plain D-Bus client, which
    # reports a failure where the library would stop the process.
    try:
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                  GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, -1, None)
        bus = Gio.DBusConnection.new_for_address_sync(
            reply.unpack()[0],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        try:
            bus.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.freedesktop.DBus.Properties",
                          "Get", GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "ChildCount")), None,
                          Gio.DBusCallFlags.NONE, -1, None)
        finally:
            bus.close_sync(None)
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
