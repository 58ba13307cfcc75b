// Tells Brindlewave which application has focus: calls org.brindlewave.Focus1.Activated on the
// session bus with the focused window's application (empty when no window has focus), on each
// change and whenever Brindlewave appears on the bus.
//
// GNOME Shell 42 to 44 load this form (imports.gi, init() returning the extension) alike, hence
// their three versions in metadata.json. From 45 the shell loads extensions as ES modules only
// (import ... from 'gi://Gio', an `export default` class extending Extension), so those versions
// need a file of that form with the same body.
'use strict';

const { Gio, GLib } = imports.gi;

const BUS_NAME = 'org.brindlewave.Focus';
const OBJECT_PATH = '/org/brindlewave/Focus';
const INTERFACE = 'org.brindlewave.Focus1';

function applicationOf(window) {
    if (!window)
        return '';
    return window.get_gtk_application_id() || window.get_sandboxed_app_id() ||
        window.get_wm_class() || '';
}

class BrindlewaveFocus {
    enable() {
        this._present = false;
        this._watch = Gio.bus_watch_name(Gio.BusType.SESSION, BUS_NAME,
            Gio.BusNameWatcherFlags.NONE,
            () => {
                this._present = true;
                this._report();
            },
            () => {
                this._present = false;
            });
        this._focus = global.display.connect('notify::focus-window', () => this._report());
    }

    disable() {
        global.display.disconnect(this._focus);
        Gio.bus_unwatch_name(this._watch);
        this._focus = 0;
        this._watch = 0;
    }

    _report() {
        if (!this._present)
            return;
        Gio.DBus.session.call(BUS_NAME, OBJECT_PATH, INTERFACE, 'Activated',
            new GLib.Variant('(s)', [applicationOf(global.display.focus_window)]), null,
            Gio.DBusCallFlags.NO_AUTO_START, -1, null, (connection, result) => {
                try {
                    connection.call_finish(result);
                } catch (e) {
                    // Brindlewave went away meanwhile; it hears the focus again when it is back.
                }
            });
    }
}

function init() {
    return new BrindlewaveFocus();
}
