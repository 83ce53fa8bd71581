#!/usr/bin/python3
# The GTK 3 target window of the desktop tests: the same line protocol as the Qt one (one JSON
# command a line on standard input, one JSON answer a line on standard output). Its fields are
# "textView" (a multi-line text view), "entry" and "password" (an entry that hides its text).
# "busy" makes it emit accessibility events without pause, as a GTK program that is being used
# does: text inserted and deleted, a check box and a button's sensitivity toggled, the focus
# moved among widgets that are not the target; offsets are in characters, as GTK counts them.
# With "--web-page" the fields lie in a web document as assistive technology sees it, as the
# fields of a page in a browser do.
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Atk", "1.0")
from gi.repository import Atk, GLib, Gtk  # noqa: E402

from target_fields import field_command, reply  # noqa: E402


class Window:
    def __init__(self):
        self.window = Gtk.Window(title="GTK target")
        self.window.set_default_size(640, 480)
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
        self.text_view = Gtk.TextView()
        self.text_view.set_size_request(600, 160)
        self.entry = Gtk.Entry()
        self.password = Gtk.Entry()
        self.password.set_visibility(False)
        self.ticker = Gtk.TextView()
        self.check = Gtk.CheckButton(label="busy")
        self.button = Gtk.Button(label="spare")
        self.spare_entries = [Gtk.Entry(), Gtk.Entry()]
        for widget in [self.text_view, self.entry, self.password, self.ticker, self.check, self.button,
                       *self.spare_entries]:
            box.pack_start(widget, False, False, 0)
        if "--web-page" in sys.argv[1:]:
            box.get_accessible().set_role(Atk.Role.DOCUMENT_WEB)
        self.window.add(box)
        self.window.connect("destroy", Gtk.main_quit)
        self.window.show_all()
        self.fields = {"textView": self.text_view, "entry": self.entry, "password": self.password}
        self.busy_source = None
        self.busy_focus = False
        self.step = 0
        GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                          GLib.IOCondition.IN | GLib.IOCondition.HUP, self.on_input)
        reply({"ready": True, "pid": os.getpid()})

    def busy_step(self):
        self.step += 1
        buffer = self.ticker.get_buffer()
        if self.step % 2:
            buffer.insert(buffer.get_end_iter(), "tick %d " % self.step)
        elif buffer.get_char_count() > 200:
            buffer.delete(buffer.get_start_iter(), buffer.get_iter_at_offset(100))
        self.check.set_active(not self.check.get_active())
        self.button.set_sensitive(not self.button.get_sensitive())
        if self.busy_focus:
            self.spare_entries[self.step % 2].grab_focus()
        return True

    def on_input(self, channel, condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        command = json.loads(line)
        answer = field_command(command, self.window, self.fields, lambda field: field.has_focus())
        if answer is None:
            answer = {"ok": command.get("cmd") == "busy"}
        if command.get("cmd") == "busy":
            self.busy_focus = bool(command.get("focus", False))
            if command.get("on", True) and self.busy_source is None:
                self.busy_source = GLib.timeout_add(command.get("intervalMs", 5), self.busy_step)
            elif not command.get("on", True) and self.busy_source is not None:
                GLib.source_remove(self.busy_source)
                self.busy_source = None
        reply(answer)
        return True


if __name__ == "__main__":
    Window()
    Gtk.main()
