# GNOME Shell 43 headless on Wayland (a virtual monitor, Xwayland for the application), with the
# AppIndicator extension as the StatusNotifierItem host in the top bar. The shell itself is the
# pointer, keyboard, camera and window list: a small user extension turns on unsafe mode, which
# opens org.gnome.Shell.Eval and org.gnome.Shell.Screenshot to us, and gnome/shell-test.js,
# loaded through Eval, holds what we ask it. The functions common.sh expects; see there.

# shellcheck disable=SC2034  # REASON is common.sh's

GNOME_APPINDICATOR=ubuntu-appindicators@ubuntu.com
GNOME_UNSAFE_MODE=unsafe-mode@brindlewave.org

# gnome_eval JS: runs JS in the shell and prints its value (strings as they are, anything else
# as JSON); 1 when the shell is not there or JS threw (the error goes to stderr).
gnome_eval() {
  busctl --user --json=short --timeout=10 call org.gnome.Shell /org/gnome/Shell org.gnome.Shell \
    Eval s "$1" 2>/dev/null | "$PYTHON" -c '
import json, sys
text = sys.stdin.read()
if not text:
    sys.exit(1)
ok, value = json.loads(text)["data"]
if not ok:
    print(value, file=sys.stderr)
    sys.exit(1)
value = json.loads(value) if value else ""
print(value if isinstance(value, str) else json.dumps(value))'
}

# js_string TEXT: TEXT as a JavaScript string literal.
js_string() { "$PYTHON" -c 'import json, sys; print(json.dumps(sys.argv[1]))' "$1"; }

# js_titles TITLE: the names a window titled TITLE goes by (see title_matches), as a JavaScript
# array.
js_titles() {
  "$PYTHON" -c 'import json, sys
title, suffix = sys.argv[1:]
print(json.dumps([title, f"{title} \u2014 {suffix}"]))' "$1" "$ITEM_TITLE"
}

gnome_answers() { [[ $(gnome_eval 'typeof brindlewaveTest') == object ]] ||
  [[ $(gnome_eval "$(cat "$DESKTOP_DIR/gnome/shell-test.js")") == true ]]; }
gnome_ready() { [[ $(gnome_eval 'brindlewaveTest.ready()') == true ]]; }

# The shell asks the system bus for logind, accounts, network and power; a bus of our own with
# nobody on it lets it start without any of them, as any user, and keeps it off the machine's.
gnome_system_bus() {
  cat >"$TEST_ROOT/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$TEST_ROOT/system-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
  local lines
  lines=$(dbus-daemon --config-file="$TEST_ROOT/system-bus.conf" --fork --print-address=1 \
    --print-pid=1) || return 1
  export DBUS_SYSTEM_BUS_ADDRESS
  DBUS_SYSTEM_BUS_ADDRESS=$(sed -n 1p <<<"$lines")
  track_pid "$(sed -n 2p <<<"$lines")"
}

desktop_start() {
  local tool
  for tool in gnome-shell gsettings Xwayland xmessage; do
    command -v "$tool" >/dev/null || { REASON="$tool is missing"; return 1; }
  done
  if [[ ! -f /usr/share/gnome-shell/extensions/$GNOME_APPINDICATOR/metadata.json ]]; then
    REASON="the AppIndicator extension is missing (gnome-shell-extension-appindicator)"
    return 1
  fi
  # Xwayland's socket folder: mutter gives up on one that is not world-writable and sticky.
  [[ -d /tmp/.X11-unix ]] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null
  if [[ $(stat -c %a /tmp/.X11-unix 2>/dev/null) != 1777 ]]; then
    REASON="/tmp/.X11-unix must have mode 1777 for Xwayland"
    return 1
  fi
  gnome_system_bus || { REASON="no private system bus"; return 1; }

  mkdir -p "$XDG_DATA_HOME/gnome-shell/extensions"
  cp -r "$DESKTOP_DIR/gnome/$GNOME_UNSAFE_MODE" "$XDG_DATA_HOME/gnome-shell/extensions/"
  # No banners (the unsafe mode and screen lock notices would cover the top bar), no
  # animations (pictures show where windows end up), no blanking.
  if ! gsettings set org.gnome.shell enabled-extensions \
    "['$GNOME_APPINDICATOR', '$GNOME_UNSAFE_MODE']" ||
    ! gsettings set org.gnome.shell disable-user-extensions false ||
    ! gsettings set org.gnome.desktop.notifications show-banners false ||
    ! gsettings set org.gnome.desktop.interface enable-animations false ||
    ! gsettings set org.gnome.desktop.session idle-delay 0; then
    REASON="gsettings failed"
    return 1
  fi

  export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=gnome
  export DESKTOP_SESSION=gnome
  gnome-shell --headless --wayland --virtual-monitor "${SCREEN_WIDTH}x${SCREEN_HEIGHT}" \
    --wayland-display=wayland-0 >"$LOG_DIR/gnome-shell.log" 2>&1 &
  GNOME_SHELL_PID=$!
  track_pid "$GNOME_SHELL_PID"
  if ! wait_until 40 gnome_answers; then
    REASON="org.gnome.Shell.Eval did not answer (see logs/gnome-shell.log)"
    kill -0 "$GNOME_SHELL_PID" 2>/dev/null || REASON="gnome-shell ended (see logs/gnome-shell.log)"
    return 1
  fi
  wait_until 15 gnome_ready || { REASON="the shell stayed in its overview"; return 1; }

  export WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/wayland-0
  DISPLAY=$(gnome_eval 'imports.gi.GLib.getenv("DISPLAY")')
  XAUTHORITY=$(compgen -G "$XDG_RUNTIME_DIR/.mutter-Xwaylandauth.*" | head -n 1)
  export DISPLAY XAUTHORITY
  if [[ -z $DISPLAY || -z $XAUTHORITY ]]; then
    REASON="no Xwayland (DISPLAY \"$DISPLAY\", XAUTHORITY \"$XAUTHORITY\")"
    return 1
  fi
  # The test's keyboard from the start: Xwayland drops the first key of a new keyboard while it
  # takes its keymap, which made the first Escape of a run look lost.
  desktop_key Shift_L || true
  note "gnome-shell up: DISPLAY=$DISPLAY"
}

desktop_stop() {
  # The shell takes Xwayland down with it.
  if [[ -n ${GNOME_SHELL_PID:-} ]]; then
    kill "$GNOME_SHELL_PID" 2>/dev/null
    wait_until 5 sh -c "! kill -0 $GNOME_SHELL_PID 2>/dev/null"
  fi
  return 0
}

desktop_screenshot() {
  local file
  file=$(realpath -m "$1")
  busctl --user --timeout=10 call org.gnome.Shell.Screenshot /org/gnome/Shell/Screenshot \
    org.gnome.Shell.Screenshot Screenshot bbs false false "$file" >/dev/null && [[ -s $file ]]
}

desktop_click() { gnome_eval "brindlewaveTest.click($1, $2, ${3:-1}, 1)" >/dev/null; }

# Not one of common.sh's: a double click, for looking at what the AppIndicator extension does.
desktop_double_click() { gnome_eval "brindlewaveTest.click($1, $2, 1, 2)" >/dev/null; }

# The AppIndicator extension (46) opens an item's menu on a single click and activates the item
# only on a double click.
desktop_icon_activate() { desktop_double_click "$1" "$2"; }


desktop_key() { [[ $(gnome_eval "brindlewaveTest.key($(js_string "$1"))") == true ]]; }

desktop_window_geometry() { gnome_eval "brindlewaveTest.geometry($(js_titles "$1"))"; }

desktop_focused_title() { gnome_eval 'brindlewaveTest.focused()'; }

desktop_window_state() { gnome_eval "brindlewaveTest.state($(js_titles "$1"))"; }

desktop_minimize() { gnome_eval "brindlewaveTest.minimize($(js_titles "$1"))" >/dev/null; }

desktop_activate() { gnome_eval "brindlewaveTest.activate($(js_titles "$1"))" >/dev/null; }

desktop_open_cover_window() { open_xmessage_cover; }

desktop_close_cover_window() { close_xmessage_cover; }

desktop_bar() { gnome_eval 'brindlewaveTest.bar()'; }

# The default (40 px from the far end) would hit Activities and open the overview.
desktop_bar_point() { gnome_eval 'brindlewaveTest.barPoint()'; }

desktop_empty_point() { gnome_eval "brindlewaveTest.emptyPoint($SCREEN_WIDTH, $SCREEN_HEIGHT)"; }

desktop_icon_hint() { gnome_eval "brindlewaveTest.iconHint($(js_string "$ITEM_ID"))"; }

# As the shell's own launcher (app grid, dash, search) would start the program.
desktop_launch_env() {
  local id
  id=$(gnome_eval "brindlewaveTest.startupId($(js_string "$PROGRAM"))")
  [[ -n $id ]] && echo "DESKTOP_STARTUP_ID=$id"
}
