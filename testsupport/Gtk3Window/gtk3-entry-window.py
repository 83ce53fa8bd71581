#!/usr/bin/env python3
# A GTK 3 window with one text entry, for desktop tests: GTK's own input-method module and
# accessibility bridge, as any GTK 3 program has them. Its class is the first argument. It
# prints "ready" once the entry has the keyboard focus, then runs until it is ended.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

GLib.set_prgname(sys.argv[1] if len(sys.argv) > 1 else "kiv-gtk3-window")
window = Gtk.Window(title="GTK 3 entry")
entry = Gtk.Entry()
window.add(entry)
window.set_default_size(400, 60)
window.connect("destroy", Gtk.main_quit)


def announce(*_):
    if entry.has_focus():
        print("ready", flush=True)
        return False
    window.present()
    entry.grab_focus()
    return True


window.show_all()
GLib.timeout_add(50, announce)
Gtk.main()
