# What the GTK target windows share: their fields' text and selection as the line protocol
# gives them (UTF-16 units) over GTK's offsets (characters), for GTK 3 and GTK 4 alike.
import json
import sys


def reply(answer):
    sys.stdout.write(json.dumps(answer) + "\n")
    sys.stdout.flush()


def utf16_length(text):
    return len(text.encode("utf-16-le")) // 2


def utf16_to_chars(text, units):
    count = 0
    for index, char in enumerate(text):
        if count >= units:
            return index
        count += 2 if ord(char) > 0xFFFF else 1
    return len(text)


def is_text_view(field):
    return hasattr(field, "get_buffer") and not hasattr(field, "get_text")


def text_of(field):
    if is_text_view(field):
        buffer = field.get_buffer()
        return buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
    return field.get_text()


def set_text(field, text):
    if is_text_view(field):
        field.get_buffer().set_text(text)
    else:
        field.set_text(text)


def select(field, start, length):
    text = text_of(field)
    begin = utf16_to_chars(text, start)
    end = utf16_to_chars(text, start + length)
    if is_text_view(field):
        buffer = field.get_buffer()
        buffer.select_range(buffer.get_iter_at_offset(begin), buffer.get_iter_at_offset(end))
    else:
        field.select_region(begin, end)


def selection(field):
    text = text_of(field)
    if is_text_view(field):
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


def field_command(command, window, fields, focused):
    """The answer to a command on a field ("focus", "set", "select", "state"); None for any
    other command. `focused(field)` tells whether the field has the keyboard."""
    name = command.get("cmd")
    field = fields.get(command.get("field"))
    if name not in ("focus", "set", "select", "state"):
        return None
    if not field:
        return {"ok": False}
    if name == "focus":
        window.present()
        field.grab_focus()
    elif name == "set":
        set_text(field, command.get("text", ""))
    elif name == "select":
        select(field, command.get("start", 0), command.get("length", 0))
    else:
        start, length = selection(field)
        return {"text": text_of(field), "selectionStart": start, "selectionLength": length,
                "focused": focused(field), "undoAvailable": False}
    return {"ok": True}
