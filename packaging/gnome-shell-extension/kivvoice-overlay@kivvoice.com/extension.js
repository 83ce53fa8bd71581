/* KivVoice's overlay above every window on GNOME Shell, which lets no program draw there itself.
 *
 * It shows what the KivVoice program publishes on the session bus, and nothing else: state is
 * taken only from the current owner of the program's bus name (its signals matched by that
 * owner's unique name and checked again on arrival), texts are set as plain text (never markup),
 * and the extension sends the program nothing but the one question for the current state. */
'use strict';

const { Clutter, Gio, GLib, St } = imports.gi;
const Main = imports.ui.main;

const BUS_NAME = 'com.kivvoice.app.Overlay';
const OBJECT_PATH = '/com/kivvoice/app/Overlay';
const INTERFACE_NAME = 'com.kivvoice.app.Overlay1';
// As on the other desktops: centred, 10 pixels below the top bar.
const TOP_MARGIN = 10;
const ENTRANCE_MS = 140;
const LIFT = 8;
// The pill's whole width, its padding and border included.
const MAX_WIDTH = 440;
// Kept free on either side of the pill on a monitor narrower than it.
const SIDE_MARGIN = 10;
// As the stylesheet's min-width: a pill never narrower, however narrow the monitor.
const MIN_CONTENT_WIDTH = 128;
const STATES = ['listening', 'processing', 'ready', 'inserted', 'submittedUnconfirmed', 'failed', 'idle'];

function textOf(state, key) {
    const value = state[key];
    return value && value.get_type_string() === 's' ? value.get_string()[0] : '';
}

class KivVoiceOverlay {
    enable() {
        this._cancellable = new Gio.Cancellable();
        this._owner = null;
        this._serial = 0;
        this._shown = false;

        this._box = new St.BoxLayout({ style_class: 'kivvoice-overlay', vertical: true, visible: false, reactive: false });
        // Its height follows from its width, so that it grows by the lines its texts wrap onto (a
        // vertical box asks its height first, for texts on one line).
        this._box.request_mode = Clutter.RequestMode.HEIGHT_FOR_WIDTH;
        const row = new St.BoxLayout({ style_class: 'kivvoice-overlay-row', vertical: false });
        this._dot = new St.Widget({ style_class: 'kivvoice-overlay-dot', y_align: Clutter.ActorAlign.CENTER });
        this._title = new St.Label({ style_class: 'kivvoice-overlay-title', y_align: Clutter.ActorAlign.CENTER });
        this._detail = new St.Label({ style_class: 'kivvoice-overlay-detail' });
        // Every sentence shows whole: the texts wrap onto as many lines as they take (Japanese
        // between characters), within the pill's width, never cut.
        for (const label of [this._title, this._detail]) {
            label.clutter_text.use_markup = false;
            label.clutter_text.ellipsize = 0; // Pango.EllipsizeMode.NONE
            label.clutter_text.line_wrap = true;
            label.clutter_text.line_wrap_mode = 2; // Pango.WrapMode.WORD_CHAR
        }
        row.add_child(this._dot);
        row.add_child(this._title);
        this._box.add_child(row);
        this._box.add_child(this._detail);
        Main.layoutManager.addTopChrome(this._box, { affectsInputRegion: false, trackFullscreen: false });
        this._allocation = this._box.connect('notify::allocation', () => this._place());

        this._watch = Gio.bus_watch_name(Gio.BusType.SESSION, BUS_NAME, Gio.BusNameWatcherFlags.NONE,
            (_connection, _name, owner) => this._appeared(owner),
            () => this._vanished());
    }

    disable() {
        this._cancellable.cancel();
        Gio.bus_unwatch_name(this._watch);
        this._unsubscribe();
        if (this._later) {
            global.stage.disconnect(this._later);
            this._later = 0;
        }
        this._box.disconnect(this._allocation);
        this._box.destroy();
        this._box = null;
    }

    _unsubscribe() {
        if (this._subscription) {
            Gio.DBus.session.signal_unsubscribe(this._subscription);
            this._subscription = 0;
        }
    }

    _appeared(owner) {
        this._unsubscribe();
        this._owner = owner;
        this._serial = 0;
        this._subscription = Gio.DBus.session.signal_subscribe(owner, INTERFACE_NAME, 'StateChanged', OBJECT_PATH,
            null, Gio.DBusSignalFlags.NONE,
            (_connection, sender, _path, _iface, _signal, parameters) => {
                if (sender === this._owner)
                    this._take(parameters.get_child_value(0));
            });
        Gio.DBus.session.call(owner, OBJECT_PATH, INTERFACE_NAME, 'GetState', null,
            new GLib.VariantType('(a{sv})'), Gio.DBusCallFlags.NONE, 2000, this._cancellable,
            (connection, result) => {
                try {
                    const reply = connection.call_finish(result);
                    if (owner === this._owner)
                        this._take(reply.get_child_value(0));
                } catch (e) {
                    if (!e.matches(Gio.IOErrorEnum, Gio.IOErrorEnum.CANCELLED))
                        console.debug(`kivvoice-overlay: no state from the program: ${e.message}`);
                }
            });
    }

    _vanished() {
        this._unsubscribe();
        this._owner = null;
        this._hide();
    }

    _take(dictionary) {
        const state = dictionary.deep_unpack();
        const serial = state.serial ? Number(state.serial.get_uint64()) : 0;
        // A late answer to the question never undoes a newer signal.
        if (serial <= this._serial)
            return;
        this._serial = serial;
        const visible = state.visible ? state.visible.get_boolean() : false;
        if (!visible) {
            this._hide();
            return;
        }
        const name = textOf(state, 'state');
        for (const known of STATES)
            this._box.remove_style_class_name(`kivvoice-overlay-${known}`);
        if (STATES.includes(name))
            this._box.add_style_class_name(`kivvoice-overlay-${name}`);
        this._title.text = textOf(state, 'title');
        const detail = textOf(state, 'detail');
        this._detail.text = detail;
        this._detail.visible = detail.length > 0;
        this._show(serial);
    }

    // No wider than MAX_WIDTH, nor than the work area of the monitor it goes to less a margin on
    // either side, so that a long sentence wraps on the screen. St's max-width bounds the content
    // alone: the padding and the border come on top of it.
    _fitWidth() {
        const monitor = Main.layoutManager.focusIndex >= 0 ? Main.layoutManager.focusIndex : Main.layoutManager.primaryIndex;
        if (monitor < 0)
            return;
        const area = Main.layoutManager.getWorkAreaForMonitor(monitor);
        const node = this._box.get_theme_node();
        const frame = node.get_horizontal_padding() +
            node.get_border_width(St.Side.LEFT) + node.get_border_width(St.Side.RIGHT);
        const width = Math.min(area.width - 2 * SIDE_MARGIN, MAX_WIDTH);
        const style = `max-width: ${Math.max(Math.floor(width - frame), MIN_CONTENT_WIDTH)}px;`;
        if (this._box.style !== style)
            this._box.style = style;
    }

    _show(serial) {
        const entering = !this._shown;
        this._shown = true;
        this._fitWidth();
        this._box.show();
        this._place();
        if (entering) {
            this._box.remove_all_transitions();
            this._box.opacity = 0;
            this._box.translation_y = -LIFT;
            this._box.ease({
                opacity: 255, translation_y: 0, duration: ENTRANCE_MS, mode: Clutter.AnimationMode.EASE_OUT_QUAD,
            });
        }
        // Said once the stage has drawn it, for whoever measures how soon a state shows.
        if (this._later)
            global.stage.disconnect(this._later);
        this._later = global.stage.connect('after-paint', () => {
            global.stage.disconnect(this._later);
            this._later = 0;
            console.debug(`kivvoice-overlay: shown serial=${serial} monotonic_us=${GLib.get_monotonic_time()}`);
        });
    }

    _hide() {
        this._shown = false;
        if (!this._box)
            return;
        this._box.remove_all_transitions();
        this._box.hide();
    }

    // Centred on the monitor where the user types, below the top bar.
    _place() {
        if (!this._box || !this._box.visible)
            return;
        const monitor = Main.layoutManager.focusIndex >= 0 ? Main.layoutManager.focusIndex : Main.layoutManager.primaryIndex;
        if (monitor < 0)
            return;
        const area = Main.layoutManager.getWorkAreaForMonitor(monitor);
        const [width] = this._box.get_size();
        const x = Math.round(area.x + (area.width - width) / 2);
        const y = area.y + TOP_MARGIN;
        if (this._box.x !== x || this._box.y !== y)
            this._box.set_position(x, y);
    }
}

function init() {
    return new KivVoiceOverlay();
}
