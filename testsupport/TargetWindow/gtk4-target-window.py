#!/usr/bin/python3
# The GTK 4 target window of the desktop tests: the same line protocol as the Qt and GTK 3 ones
# (one JSON command a line on standard input, one JSON answer a line on standard output), with
# the fields "textView" (a multi-line text view), "entry" and "password". With
# "--no-accessible-editing" the text view tells assistive technology that it is read-only while
# it still takes what the user types and what the input method commits, as a field whose
# accessibility offers no way to edit it does (a browser's field without EditableText).
# Offsets are in characters, as GTK counts them; the answers give UTF-16 units.
import json
import os
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import Gio, GLib, Gtk  # noqa: E402

from target_fields import field_command, reply  # noqa: E402


class Window:
    def __init__(self, application):
        self.window = Gtk.ApplicationWindow(application=application, title="GTK 4 target")
        self.window.set_default_size(640, 480)
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
        self.text_view = Gtk.TextView()
        self.text_view.set_size_request(600, 160)
        if "--no-accessible-editing" in sys.argv[1:]:
            self.text_view.update_property([Gtk.AccessibleProperty.READ_ONLY], [True])
        self.entry = Gtk.Entry()
        self.password = Gtk.PasswordEntry()
        for widget in [self.text_view, self.entry, self.password]:
            box.append(widget)
        self.window.set_child(box)
        self.fields = {"textView": self.text_view, "entry": self.entry, "password": self.password}
        self.window.present()
        self.text_view.grab_focus()
        GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                          GLib.IOCondition.IN | GLib.IOCondition.HUP, self.on_input)
        reply({"ready": True, "pid": os.getpid()})

    def focused(self, field):
        # An entry's focus is on its inner text widget.
        focus = self.window.get_focus()
        return focus is not None and (focus == field or focus.is_ancestor(field))

    def on_input(self, channel, condition):
        line = sys.stdin.readline()
        if not line:
            self.window.get_application().quit()
            return False
        command = json.loads(line)
        answer = field_command(command, self.window, self.fields,
                               lambda field: self.window.is_active() and self.focused(field))
        if answer is None:
            answer = {"ok": False}
        reply(answer)
        return True


if __name__ == "__main__":
    # No unique instance: each test starts its own window.
    application = Gtk.Application(flags=Gio.ApplicationFlags.NON_UNIQUE)
    windows = []
    application.connect("activate", lambda app: windows.append(Window(app)))
    application.run([sys.argv[0]])
