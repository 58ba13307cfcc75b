// What gnome.sh asks the shell, loaded once through org.gnome.Shell.Eval (unsafe mode): the
// shell's own virtual input devices, its window list and its top bar. Evaluated as a script:
// the last expression is Eval's answer.
(() => {
    const { Clutter, Gio, Meta } = imports.gi;
    const Main = imports.ui.main;

    let pointer = null;
    let keyboard = null;
    const device = type =>
        Clutter.get_default_backend().get_default_seat().create_virtual_device(type);

    // Managed windows, bottom to top; the shell's own 1x1 helper window left out.
    const windows = () => global.display.sort_windows_by_stacking(
        global.get_window_actors().map(actor => actor.meta_window)
            .filter(w => w.get_window_type() !== Meta.WindowType.DESKTOP &&
                         w.get_frame_rect().width > 1 && w.get_frame_rect().height > 1));
    // TITLES: the names a window may go by. Several windows may share one: the largest counts.
    const named = titles => windows().filter(w => titles.includes(w.get_title()))
        .sort((a, b) => area(b.get_frame_rect()) - area(a.get_frame_rect()))[0] ?? null;
    const area = r => r.width * r.height;
    const overlaps = (a, b) =>
        a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    const onScreen = w => !w.minimized && w.showing_on_its_workspace();
    const rect = r => [r.x, r.y, r.width, r.height];

    globalThis.brindlewaveTest = {
        // Motion, then COUNT presses and releases: a double click has to reach the shell in one
        // go, separate Eval calls take longer than the double-click time.
        click(x, y, button, count) {
            pointer ??= device(Clutter.InputDeviceType.POINTER_DEVICE);
            pointer.notify_absolute_motion(Clutter.CURRENT_TIME, x, y);
            for (let i = 0; i < count; i++) {
                pointer.notify_button(Clutter.CURRENT_TIME, button, Clutter.ButtonState.PRESSED);
                pointer.notify_button(Clutter.CURRENT_TIME, button, Clutter.ButtonState.RELEASED);
            }
            return true;
        },
        key(name) {
            const keyval = Clutter[`KEY_${name}`];
            if (keyval === undefined)
                return false;
            keyboard ??= device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
            keyboard.notify_keyval(Clutter.CURRENT_TIME, keyval, Clutter.KeyState.PRESSED);
            keyboard.notify_keyval(Clutter.CURRENT_TIME, keyval, Clutter.KeyState.RELEASED);
            return true;
        },
        // The client area of a shown window, without the frame mutter draws around X11 windows.
        geometry(titles) {
            const w = named(titles);
            if (!w || !onScreen(w))
                return '';
            return rect(w.frame_rect_to_client_rect(w.get_frame_rect())).join(' ');
        },
        focused() {
            return global.display.focus_window?.get_title() ?? '';
        },
        state(titles) {
            const w = named(titles);
            if (!w)
                return 'absent';
            const words = [];
            if (w.minimized)
                words.push('minimized');
            const all = windows();
            const frame = w.get_frame_rect();
            if (!w.minimized && all.slice(all.indexOf(w) + 1)
                .some(o => onScreen(o) && overlaps(o.get_frame_rect(), frame)))
                words.push('covered');
            if (w.has_focus())
                words.push('focused');
            return words.join(' ');
        },
        minimize(titles) {
            const w = named(titles);
            w?.minimize();
            return Boolean(w);
        },
        activate(titles) {
            const w = named(titles);
            if (w?.minimized)
                w.unminimize();
            w?.activate(global.display.get_current_time_roundtrip());
            return Boolean(w);
        },
        bar() {
            const [x, y] = Main.panel.get_transformed_position();
            const [width, height] = Main.panel.get_transformed_size();
            return ['top', x, y, width, height].map(v => typeof v === 'number' ? Math.round(v) : v)
                .join(' ');
        },
        // Empty top bar between the left box's last shown button and the middle.
        barPoint() {
            const right = Math.max(0, ...Main.panel._leftBox.get_children().filter(c => c.visible)
                .map(c => c.get_transformed_position()[0] + c.get_transformed_size()[0]));
            const [x, y] = Main.panel.get_transformed_position();
            const [width, height] = Main.panel.get_transformed_size();
            const left = Math.min(x + width / 2, ...Main.panel._centerBox.get_children()
                .filter(c => c.visible).map(c => c.get_transformed_position()[0]));
            return `${Math.round((right + left) / 2)} ${Math.round(y + height / 2)}`;
        },
        // A point of the bare background in the lower half, away from every shown window.
        emptyPoint(width, height) {
            // The open panel may cover the screen to catch such a click: it is not in the way.
            const shown = windows().filter(onScreen)
                .filter(w => !/^Brindlewave (Panel|Click Catcher)/.test(w.get_title() ?? ''))
                .map(w => w.get_frame_rect());
            for (const [fx, fy] of [[0.1, 0.9], [0.9, 0.9], [0.1, 0.6], [0.5, 0.95], [0.9, 0.6]]) {
                const p = { x: Math.round(width * fx), y: Math.round(height * fy), width: 1, height: 1 };
                if (!shown.some(r => overlaps(r, p)))
                    return `${p.x} ${p.y}`;
            }
            return '';
        },
        // Where the AppIndicator extension shows the item with this Id.
        iconHint(id) {
            const button = Object.entries(Main.panel.statusArea)
                .filter(([key, b]) => key.startsWith('appindicator-') && b?._indicator?.id === id)
                .map(([, b]) => b)[0];
            if (!button || !button.visible)
                return '';
            const [x, y] = button.get_transformed_position();
            const [width, height] = button.get_transformed_size();
            return [x, y, width, height].map(Math.round).join(' ');
        },
        // What the shell's own launcher gives a program: a startup sequence of its launch
        // context, which the program's environment carries as DESKTOP_STARTUP_ID.
        startupId(program) {
            const context = global.create_app_launch_context(
                global.display.get_current_time_roundtrip(), -1);
            const info = Gio.AppInfo.create_from_commandline(program, 'Brindlewave',
                Gio.AppInfoCreateFlags.SUPPORTS_STARTUP_NOTIFICATION);
            return context.get_startup_notify_id(info, []) ?? '';
        },
        // The shell has finished starting and shows the bare desktop. The clock and the focused
        // application's name go: the icon is found as what changed on the bar, and nothing else
        // may change there.
        ready() {
            if (Main.layoutManager._startingUp)
                return false;
            Main.panel.statusArea.dateMenu?.container.hide();
            Main.panel.statusArea.appMenu?.container.hide();
            if (Main.overview.visible || Main.overview.animationInProgress) {
                Main.overview.hide();
                return false;
            }
            return true;
        },
    };
    return true;
})();
