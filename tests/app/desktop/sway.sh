# sway on its headless backend with Xwayland, waybar (its tray module is the StatusNotifierItem
# host) along the top. Mouse and keyboard are a client of wlroots' virtual-pointer and
# virtual-keyboard protocols, built here (virtual-input.c); pictures come from grim, windows from
# swaymsg. The functions run-desktop's common.sh expects; see there.

SWAY_BAR_HEIGHT=30

sway_build_input() {
  local folder=$TEST_ROOT/bin protocol sources=()
  mkdir -p "$folder"
  for protocol in wlr-virtual-pointer-unstable-v1 virtual-keyboard-unstable-v1; do
    wayland-scanner client-header "$DESKTOP_DIR/$protocol.xml" \
      "$folder/$protocol-client-protocol.h" || return 1
    wayland-scanner private-code "$DESKTOP_DIR/$protocol.xml" "$folder/$protocol-protocol.c" ||
      return 1
    sources+=("$folder/$protocol-protocol.c")
  done
  cc -std=c11 -D_GNU_SOURCE -Wall -Wextra -Werror -I"$folder" -o "$folder/virtual-input" \
    "$DESKTOP_DIR/virtual-input.c" "${sources[@]}" -lwayland-client -lxkbcommon
}

# sway 1.7 answers a window's activation request with the focus alone (as configured below): a
# window in the scratchpad stays there, and a floating window over it stays above.
KNOWN_FAILURES[second-launch-minimized]="sway 1.7 does not bring a window out of the scratchpad when it asks for the focus"
KNOWN_FAILURES[second-launch-covered]="sway 1.7 does not raise a window that asks for the focus above a floating one"

sway_config() {
  cat >"$TEST_ROOT/sway.conf" <<EOF
output HEADLESS-1 resolution ${SCREEN_WIDTH}x${SCREEN_HEIGHT} position 0 0
output * bg #285577 solid_color
xwayland enable
# What the README asks sway users to set: by default sway only marks a window that asks for the
# focus as urgent, so a second launch could not bring Brindlewave's window forward.
focus_on_window_activation focus
# Where the clients find the session: the X display that Xwayland got, the IPC socket.
exec echo "\$DISPLAY \$WAYLAND_DISPLAY \$SWAYSOCK" >$TEST_ROOT/e && mv $TEST_ROOT/e $TEST_ROOT/sway-env
# The test's cover: floating, over where the main window is.
for_window [title="^$COVER_TITLE\$"] floating enable, resize set 900 660, move position center
EOF
  mkdir -p "$TEST_ROOT/waybar"
  cat >"$TEST_ROOT/waybar/config" <<EOF
{
  "layer": "top",
  "position": "top",
  "height": $SWAY_BAR_HEIGHT,
  "spacing": 4,
  "modules-right": ["tray"],
  "tray": { "icon-size": 21, "spacing": 10 }
}
EOF
}

sway_env_ready() { [[ -s $TEST_ROOT/sway-env ]]; }
sway_waybar_up() {
  # waybar's surface takes its room from the workspace once it is mapped.
  [[ $(sway_workspace_top) -ge $SWAY_BAR_HEIGHT ]] 2>/dev/null
}
sway_workspace_top() {
  swaymsg -t get_workspaces -r 2>/dev/null |
    "$PYTHON" -c '
import json, sys
print(min(w["rect"]["y"] for w in json.load(sys.stdin) if w["visible"]))' 2>/dev/null
}

desktop_start() {
  local tool
  for tool in sway swaymsg waybar grim Xwayland xmessage xdotool xwininfo wayland-scanner cc; do
    command -v "$tool" >/dev/null || { REASON="$tool is missing"; return 1; }
  done
  sway_build_input >"$LOG_DIR/virtual-input-build.log" 2>&1 || {
    REASON="the virtual input client does not build (logs/virtual-input-build.log)"
    return 1
  }
  sway_config
  WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=1 WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$TEST_ROOT/sway.conf" >"$LOG_DIR/sway.log" 2>&1 &
  SWAY_PID=$!
  track_pid "$SWAY_PID"
  wait_until 20 sway_env_ready || { REASON="sway did not start (logs/sway.log)"; return 1; }
  local display wayland sock
  read -r display wayland sock <"$TEST_ROOT/sway-env"
  export DISPLAY=$display SWAYSOCK=$sock
  [[ $wayland == /* ]] || wayland=$XDG_RUNTIME_DIR/$wayland
  export WAYLAND_DISPLAY=$wayland
  export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=sway
  # GTK's accessibility bridge would start a bus of its own through ours.
  NO_AT_BRIDGE=1 waybar -c "$TEST_ROOT/waybar/config" >"$LOG_DIR/waybar.log" 2>&1 &
  track_pid $!
  wait_until 15 sway_waybar_up || { REASON="waybar did not show (logs/waybar.log)"; return 1; }
  sway_input_start || {
    REASON="no virtual pointer and keyboard on sway's seat (logs/run.log)"
    return 1
  }
}

# The mouse and keyboard stay on the seat for the whole test, as real ones would: Xwayland takes
# pointer events only once the seat has had a pointer for a while.
sway_input_start() {
  mkfifo "$TEST_ROOT/input.in" "$TEST_ROOT/input.out" || return 1
  "$TEST_ROOT/bin/virtual-input" "$SCREEN_WIDTH" "$SCREEN_HEIGHT" <"$TEST_ROOT/input.in" \
    >"$TEST_ROOT/input.out" 2>>"$LOG_DIR/run.log" &
  track_pid $!
  exec {SWAY_INPUT_IN}>"$TEST_ROOT/input.in"
  exec {SWAY_INPUT_OUT}<"$TEST_ROOT/input.out"
  sway_input move $((SCREEN_WIDTH / 2)) $((SCREEN_HEIGHT / 2)) || return 1
  sleep 0.5
}

# The tracked processes end after this, sway last but the bus.
desktop_stop() {
  [[ -n ${SWAY_INPUT_IN:-} ]] && exec {SWAY_INPUT_IN}>&- {SWAY_INPUT_OUT}<&-
  return 0
}

desktop_screenshot() { grim -t png "$1"; }

# sway_input COMMAND ARGS: one command of virtual-input.c; 0 once sway has it.
sway_input() {
  local answer
  echo "$*" >&"$SWAY_INPUT_IN" || return 1
  read -r -t 5 answer <&"$SWAY_INPUT_OUT" && [[ $answer == ok ]]
}

desktop_click() {
  sway_input move "$1" "$2" && sleep 0.1 && sway_input click "${3:-1}"
}

# (wtype would do on Wayland clients; its made-up keymap loses keys on their way to Xwayland's.)
desktop_key() { sway_input key "$1"; }

# sway_windows: the windows sway manages as JSON lines: title, x y width height of the client
# area, focused, minimized (in the scratchpad), covered (a later floating window on the same
# workspace overlaps it, or it is tiled under a floating one), visible.
sway_windows() {
  swaymsg -t get_tree -r 2>/dev/null | "$PYTHON" -c '
import json, sys
tree = json.load(sys.stdin)
out = []
def walk(node, workspace, floating):
    if node.get("type") == "workspace":
        workspace = node["name"]
    if node.get("pid") and node.get("type") in ("con", "floating_con"):
        r, w = node["rect"], node["window_rect"]
        out.append({"title": node.get("name") or "", "x": r["x"] + w["x"], "y": r["y"] + w["y"],
                    "width": w["width"], "height": w["height"], "focused": node["focused"],
                    "minimized": workspace == "__i3_scratch", "visible": node.get("visible", False),
                    "workspace": workspace, "floating": floating, "order": len(out)})
    for child in node.get("nodes", []):
        walk(child, workspace, floating)
    for child in node.get("floating_nodes", []):
        walk(child, workspace, True)
walk(tree, None, False)
def overlaps(a, b):
    return a["x"] < b["x"] + b["width"] and b["x"] < a["x"] + a["width"] and \
        a["y"] < b["y"] + b["height"] and b["y"] < a["y"] + a["height"]
for win in out:
    win["covered"] = any(
        other is not win and other["workspace"] == win["workspace"] and not other["minimized"]
        and other["floating"] and (not win["floating"] or other["order"] > win["order"])
        and overlaps(win, other) for other in out)
    print(json.dumps(win))'
}

# The panel may be an X11 window sway does not manage (override-redirect): Xwayland knows it.
sway_x11_geometry() {
  local id
  for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | awk '
      /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
      /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF }
      /Override Redirect State: yes/ { o = 1 }
      END { if (o && w > 1 && h > 1) print x, y, w, h }'
  done | head -n 1
}

desktop_window_geometry() {
  local found
  found=$(sway_windows | "$PYTHON" -c '
import json, sys
titles = (sys.argv[1], sys.argv[1] + " \u2014 " + sys.argv[2])
for line in sys.stdin:
    w = json.loads(line)
    if w["title"] in titles and w["visible"] and not w["minimized"]:
        print(w["x"], w["y"], w["width"], w["height"])
        break' "$1" "$ITEM_TITLE")
  [[ -z $found ]] && found=$(sway_x11_geometry "$1")
  [[ -n $found ]] && echo "$found"
}

desktop_focused_title() {
  sway_windows | "$PYTHON" -c '
import json, sys
for line in sys.stdin:
    w = json.loads(line)
    if w["focused"]:
        print(w["title"])'
}

desktop_window_state() {
  sway_windows | "$PYTHON" -c '
import json, sys
titles = (sys.argv[1], sys.argv[1] + " \u2014 " + sys.argv[2])
found = [json.loads(l) for l in sys.stdin if json.loads(l)["title"] in titles]
if not found:
    print("absent")
else:
    w = found[0]
    print(" ".join(word for word in ("minimized", "covered", "focused") if w[word]))' \
    "$1" "$ITEM_TITLE"
}

# sway has no minimising: its scratchpad hides a window the same way.
desktop_minimize() { swaymsg "[title=\"^$1\$\"] move scratchpad" >/dev/null; }

desktop_activate() {
  if state_has "$1" minimized; then
    swaymsg "[title=\"^$1\$\"] scratchpad show" >/dev/null
  fi
  swaymsg "[title=\"^$1\$\"] focus" >/dev/null
}

# sway keeps floating windows above tiled ones: the main window floats, so that raising it over
# the (floating) cover is possible at all.
desktop_open_cover_window() {
  swaymsg "[title=\"^$MAIN_TITLE\$\"] floating enable" >/dev/null
  xmessage -title "$COVER_TITLE" "A window over Brindlewave" >"$LOG_DIR/cover.log" 2>&1 &
  COVER_PID=$!
  track_pid "$COVER_PID"
  wait_until 5 window_shown "$COVER_TITLE" || { REASON="the cover window did not show"; return 1; }
  sleep 0.3
}

desktop_close_cover_window() { [[ -n ${COVER_PID:-} ]] && kill "$COVER_PID" 2>/dev/null; }

desktop_bar() {
  local top
  top=$(sway_workspace_top)
  [[ -n $top && $top -gt 0 ]] && echo "top 0 0 $SCREEN_WIDTH $top"
}

desktop_empty_point() { echo "100 $((SCREEN_HEIGHT - 100))"; }
