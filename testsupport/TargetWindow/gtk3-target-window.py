#!/usr/bin/python3
# The GTK 3 target window of the desktop tests: the same line protocol as the Qt one (one JSON
# command a line on standard input, one JSON answer a line on standard output). Its fields are
# "textView" (a multi-line text view), "entry" and "password" (an entry that hides its text).
# "busy" makes it emit accessibility events without pause, as a GTK program that is being used
# does: text inserted and deleted, a check box and a button's sensitivity toggled, the focus
# moved among widgets that are not the target; offsets are in characters, as GTK counts them.
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def utf16_length(text):
    return len(text.encode("utf-16-le")) // 2


def utf16_to_chars(text, units):
    count = 0
    for index, char in enumerate(text):
        if count >= units:
            return index
        count += 2 if ord(char) > 0xFFFF else 1
    return len(text)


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
        self.window.add(box)
        self.window.connect("destroy", Gtk.main_quit)
        self.window.show_all()
        self.fields = {"textView": self.text_view, "entry": self.entry, "password": self.password}
        self.busy_source = None
        self.busy_focus = False
        self.step = 0
        GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                          GLib.IOCondition.IN | GLib.IOCondition.HUP, self.on_input)
        self.reply({"ready": True, "pid": os.getpid()})

    def reply(self, answer):
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()

    def text_of(self, field):
        if isinstance(field, Gtk.TextView):
            buffer = field.get_buffer()
            return buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
        return field.get_text()

    def set_text(self, field, text):
        if isinstance(field, Gtk.TextView):
            field.get_buffer().set_text(text)
        else:
            field.set_text(text)

    def select(self, field, start, length):
        text = self.text_of(field)
        begin = utf16_to_chars(text, start)
        end = utf16_to_chars(text, start + length)
        if isinstance(field, Gtk.TextView):
            buffer = field.get_buffer()
            buffer.select_range(buffer.get_iter_at_offset(begin), buffer.get_iter_at_offset(end))
        else:
            field.select_region(begin, end)

    def selection(self, field):
        text = self.text_of(field)
        if isinstance(field, Gtk.TextView):
            buffer = field.get_buffer()
            bounds = buffer.get_selection_bounds()
            if bounds:
                begin, end = bounds[0].get_offset(), bounds[1].get_offset()
            else:
                begin = end = buffer.get_iter_at_mark(buffer.get_insert()).get_offset()
        else:
            found, begin, end = field.get_selection_bounds() or (False, 0, 0)
            if not found:
                begin = end = field.get_position()
        return utf16_length(text[:begin]), utf16_length(text[begin:end])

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
        name = command.get("cmd")
        field = self.fields.get(command.get("field"))
        answer = {"ok": True}
        if name == "focus" and field:
            self.window.present()
            field.grab_focus()
        elif name == "set" and field:
            self.set_text(field, command.get("text", ""))
        elif name == "select" and field:
            self.select(field, command.get("start", 0), command.get("length", 0))
        elif name == "state" and field:
            start, length = self.selection(field)
            answer = {"text": self.text_of(field), "selectionStart": start, "selectionLength": length,
                      "focused": field.has_focus(), "undoAvailable": False}
        elif name == "busy":
            self.busy_focus = bool(command.get("focus", False))
            if command.get("on", True) and self.busy_source is None:
                self.busy_source = GLib.timeout_add(command.get("intervalMs", 5), self.busy_step)
            elif not command.get("on", True) and self.busy_source is not None:
                GLib.source_remove(self.busy_source)
                self.busy_source = None
        else:
            answer = {"ok": False}
        self.reply(answer)
        return True


if __name__ == "__main__":
    Window()
    Gtk.main()
