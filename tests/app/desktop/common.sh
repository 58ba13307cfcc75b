# Shared steps of the desktop end-to-end tests. run-desktop sources this file and then the
# desktop's own script (gnome.sh, kde.sh, sway.sh, xfce.sh); sourcing either only defines
# functions and variables. run_desktop_steps drives the same checks on every desktop through the
# functions each desktop script defines:
#
#   desktop_start                  starts the desktop headless, with its bar and its
#                                  StatusNotifierItem host, on the private session bus (already in
#                                  DBUS_SESSION_BUS_ADDRESS); exports what a session gives its
#                                  clients: DISPLAY, WAYLAND_DISPLAY as an absolute path,
#                                  XAUTHORITY, XDG_CURRENT_DESKTOP, XDG_SESSION_TYPE. Returns 1
#                                  (with REASON set) when the desktop does not come up.
#   desktop_stop                   stops what desktop_start started (track_pid'd processes are
#                                  killed afterwards anyway).
#   desktop_screenshot FILE        the whole screen as a PNG, by the desktop's own means.
#   desktop_click X Y [BUTTON]     moves the desktop's own pointer to X Y (screen pixels) and
#                                  clicks BUTTON (1 primary, the default; 3 secondary).
#   desktop_key KEY                presses and releases KEY (an X keysym name, e.g. Escape) for the
#                                  focused window.
#   desktop_window_geometry TITLE  prints "x y width height" of the shown (mapped, not minimised)
#                                  window titled TITLE (see title_matches), its client area without
#                                  decorations; nothing when there is none.
#   desktop_focused_title          prints the focused window's title (nothing when none).
#   desktop_window_state TITLE     prints the window's state as words: "absent", or any of
#                                  "minimized" (minimised, or in sway's scratchpad), "covered"
#                                  (another window above it in the stacking overlaps it), "focused".
#                                  A shown, uncovered, unfocused window prints nothing.
#   desktop_minimize TITLE         minimises the window (sway: to the scratchpad).
#   desktop_open_cover_window      opens a window titled $COVER_TITLE over the main window's place
#                                  and gives it the focus; returns when it shows.
#   desktop_close_cover_window     closes it.
#   desktop_bar                    prints "EDGE x y width height": the bar that holds the tray icon;
#                                  EDGE is top, bottom, left or right.
#   desktop_empty_point            prints "x y": a point on the bare desktop (no window, no bar)
#                                  while the panel is open and the main window minimised.
#
# Optional, used when defined:
#   desktop_root_prepare           run by run-desktop as root, inside the test's private mount
#                                  namespace, before it drops to the test user (TEST_ROOT exists
#                                  and belongs to TEST_USER); e.g. a system bus. Returns 1 to fail.
#   desktop_root_cleanup           run by run-desktop as root at the end, whatever happened.
#   desktop_icon_hint              prints "x y width height" of the tray icon by the desktop's own
#                                  means; used when the pictures cannot show where the icon is.
#   desktop_launch_env             prints NAME=VALUE lines a launcher would set for the second
#                                  launch (XDG_ACTIVATION_TOKEN=..., DESKTOP_STARTUP_ID=...).
#   desktop_bar_point              prints "x y" on the bar away from the icon (by default: the
#                                  bar's point farthest from the icon along it, 40 px in).
#   KNOWN_FAILURES                 an associative array the desktop script may fill: step name ->
#                                  why that step cannot pass on this desktop (the README says so
#                                  too). Such a step is still run and its result recorded as KNOWN;
#                                  it does not fail the test.
#   desktop_icon_activate X Y      activates the tray item at X Y as the desktop's users do, where
#                                  that is not one primary click.
#   desktop_activate TITLE         shows and focuses a window by the desktop's own means; used to
#                                  set up the covered window when a second launch left it
#                                  minimised.
#
# Given to the desktop scripts: TEST_ROOT (private temporary folder of the test user; the
# desktop's HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR (0700) are
# under it and exported), LOG_DIR (put daemon logs there: they are copied to the output folder),
# OUTPUT_DIR, PROGRAM, DESKTOP_DIR (this folder), PYTHON, SCREEN_WIDTH x SCREEN_HEIGHT (make the
# desktop's screen this size), MAIN_TITLE, PANEL_TITLE, COVER_TITLE, APP_ENV (an array of extra
# NAME=VALUE for the application), and the functions below: track_pid, wait_until, note,
# title_matches (a window name as Qt gives it to the window manager), state_has, app_run.

declare -A KNOWN_FAILURES=()
SCREEN_WIDTH=1280
SCREEN_HEIGHT=800
MAIN_TITLE="Brindlewave"
PANEL_TITLE="Brindlewave Panel"
COVER_TITLE="Brindlewave Cover"
ITEM_ID="org.brindlewave.Brindlewave"
ITEM_TITLE="Brindlewave"
# How far the card may be from where it belongs.
CARD_CENTRE_SLACK=48
CARD_EDGE_SLACK=16
MINIMUM_CONTRAST=3
# Application stderr lines that are information, not warnings (extended regular expressions).
KNOWN_INFO_LINES=()
APP_ENV=()

if [[ -z ${PYTHON:-} ]]; then
  if [[ -x /usr/bin/python3 ]]; then PYTHON=/usr/bin/python3; else PYTHON=python3; fi
fi

TRACKED_PIDS=()
# track_pid PID...: kills these processes (last tracked first) when the test ends.
track_pid() { TRACKED_PIDS+=("$@"); }

# descendants PID: the process's children, theirs, and so on.
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}

# kill_tracked: ends every tracked process: TERM, then KILL after a second for the stubborn.
# What the session bus started for a client (xfconfd, say) goes too.
kill_tracked() {
  local i pid left
  if [[ -n ${BUS_PID:-} ]]; then
    mapfile -t -O "${#TRACKED_PIDS[@]}" TRACKED_PIDS < <(descendants "$BUS_PID")
  fi
  for ((i = ${#TRACKED_PIDS[@]} - 1; i >= 0; i--)); do
    kill "${TRACKED_PIDS[i]}" 2>/dev/null
  done
  for _ in $(seq 1 20); do
    left=0
    for pid in "${TRACKED_PIDS[@]}"; do kill -0 "$pid" 2>/dev/null && left=1; done
    ((left)) || break
    sleep 0.05
  done
  for pid in "${TRACKED_PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  TRACKED_PIDS=()
}

# wait_until SECONDS COMMAND [ARGS...]: polls COMMAND every 0.1 s; 0 once it succeeds, 1 when
# SECONDS pass first.
wait_until() {
  local deadline
  deadline=$(($(date +%s%N) + ${1%.*} * 1000000000))
  shift
  until "$@"; do
    (($(date +%s%N) < deadline)) || return 1
    sleep 0.1
  done
}

# note TEXT...: a line of the run's log (stdout and LOG_DIR/run.log).
note() { echo "[$(date +%T.%3N)] $*" | tee -a "$LOG_DIR/run.log"; }

# pictures SUBCOMMAND ARGS...: the picture checks (see pictures.py).
pictures() { "$PYTHON" "$DESKTOP_DIR/pictures.py" "$@"; }

# session_bus_start: a private session bus for the desktop and the application; exports
# DBUS_SESSION_BUS_ADDRESS. 1 when it does not start.
session_bus_start() {
  local lines
  lines=$(dbus-daemon --session --fork --address="unix:path=$TEST_ROOT/bus" \
    --print-address=1 --print-pid=1) || return 1
  DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$lines")
  BUS_PID=$(sed -n 2p <<<"$lines")
  track_pid "$BUS_PID"
  echo "$BUS_PID" >"$TEST_ROOT/bus-pid"
  export DBUS_SESSION_BUS_ADDRESS
}

# bus_has_owner NAME: 0 when NAME is owned on the session bus.
bus_has_owner() {
  [[ $(busctl --user call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
    NameHasOwner s "$1" 2>/dev/null) == "b true" ]]
}

# json_data [labels]: reads busctl --json=short output on stdin and prints its "data" (strings as
# they are, arrays one element a line); with "labels", every dbusmenu label in it, one a line.
json_data() {
  "$PYTHON" -c '
import json, sys
mode = sys.argv[1]
data = json.load(sys.stdin)["data"]
def labels(node):
    if isinstance(node, dict):
        for key, value in node.items():
            if key == "label" and isinstance(value, dict) and value.get("type") == "s":
                yield value["data"]
            else:
                yield from labels(value)
    elif isinstance(node, list):
        for value in node:
            yield from labels(value)
if mode == "labels":
    for label in labels(data):
        print(label)
elif isinstance(data, list):
    for value in data:
        print(value)
else:
    print(data)' "${1:-data}"
}

# item_of_app: prints "SERVICE PATH" of the StatusNotifierItem the watcher lists for the
# application's process (APP_PID); nothing when there is none.
item_of_app() {
  local entry service path pid
  while read -r entry; do
    [[ -n $entry ]] || continue
    if [[ $entry == */* ]]; then
      service=${entry%%/*}
      path=/${entry#*/}
    else
      service=$entry
      path=/StatusNotifierItem
    fi
    pid=$(busctl --user call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
      GetConnectionUnixProcessID s "$service" 2>/dev/null | awk '{print $2}')
    if [[ $pid == "$APP_PID" ]]; then
      echo "$service $path"
      return 0
    fi
  done < <(busctl --user --json=short get-property org.kde.StatusNotifierWatcher \
    /StatusNotifierWatcher org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems \
    2>/dev/null | json_data)
  return 1
}
has_item() { [[ -n $(item_of_app) ]]; }

# item_property SERVICE PATH NAME: prints a property of the org.kde.StatusNotifierItem.
item_property() {
  busctl --user --json=short get-property "$1" "$2" org.kde.StatusNotifierItem "$3" 2>/dev/null |
    json_data
}

# app_vars [NAME=VALUE...]: fills APP_VARS with the application's whole environment: only the
# session's variables and its own temporary home and XDG folders (the same for every launch).
app_vars() {
  APP_VARS=(
    "PATH=$PATH" "LANG=C.UTF-8" "HOME=$APP_HOME" "XDG_CONFIG_HOME=$APP_HOME/.config"
    "XDG_DATA_HOME=$APP_HOME/.local/share" "XDG_CACHE_HOME=$APP_HOME/.cache"
    "XDG_STATE_HOME=$APP_HOME/.local/state" "XDG_RUNTIME_DIR=$APP_RUNTIME"
    "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
  )
  local name
  for name in DISPLAY WAYLAND_DISPLAY XAUTHORITY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE \
    XDG_SESSION_DESKTOP DESKTOP_SESSION; do
    [[ -n ${!name:-} ]] && APP_VARS+=("$name=${!name}")
  done
  APP_VARS+=("${APP_ENV[@]}" "$@")
}

# app_run [NAME=VALUE...] -- PROGRAM ARGS: runs PROGRAM in the application's environment.
app_run() {
  local extra=()
  while [[ $# -gt 0 && $1 != -- ]]; do
    extra+=("$1")
    shift
  done
  shift
  app_vars "${extra[@]}"
  env -i "${APP_VARS[@]}" "$@"
}

# app_start: starts the application in the background (APP_PID); its stderr goes to APP_LOG.
app_start() {
  mkdir -p "$APP_HOME"
  mkdir -p -m 0700 "$APP_RUNTIME"
  app_vars
  env -i "${APP_VARS[@]}" "$PROGRAM" >>"$LOG_DIR/app.stdout" 2>>"$APP_LOG" &
  APP_PID=$!
  track_pid "$APP_PID"
}

# app_second_launch: launches the program again as a launcher would (desktop_launch_env);
# 0 when it ends with status 0 within 15 s, else 1 with REASON.
app_second_launch() {
  local extra=() line status=0
  if declare -F desktop_launch_env >/dev/null; then
    while IFS= read -r line; do [[ -n $line ]] && extra+=("$line"); done < <(desktop_launch_env)
  fi
  note "second launch ${extra[*]}"
  app_vars "${extra[@]}"
  env -i "${APP_VARS[@]}" timeout 15 "$PROGRAM" >>"$LOG_DIR/app.stdout" 2>>"$SECOND_LOG" ||
    status=$?
  if ((status != 0)); then
    REASON="the second launch ended with status $status"
    return 1
  fi
}

# title_matches NAME TITLE: NAME, as a desktop lists a window, is TITLE: Qt adds the application's
# name to the title it gives the window manager ("Brindlewave Panel — Brindlewave").
title_matches() { [[ $1 == "$2" || $1 == "$2 — $ITEM_TITLE" ]]; }

# window_shown TITLE / window_gone TITLE: for wait_until.
window_shown() { [[ -n $(desktop_window_geometry "$1") ]]; }
window_gone() { [[ -z $(desktop_window_geometry "$1") ]]; }
# state_has TITLE WORD / state_lacks TITLE WORD: desktop_window_state holds (lacks) WORD.
state_has() { [[ " $(desktop_window_state "$1") " == *" $2 "* ]]; }
state_lacks() { ! state_has "$1" "$2"; }
# window_raised TITLE: shown, focused and nothing over it.
window_raised() {
  local state
  state=" $(desktop_window_state "$1") "
  [[ $state == *" focused "* && $state != *" minimized "* && $state != *" covered "* &&
    $state != *" absent "* ]]
}

# --- steps ----------------------------------------------------------------------------------

STEP=0
FAILED=0
LAST_PICTURE=
STEP_PICTURE=
STEP_NAME=

# step_picture: takes this step's picture now (once) and prints nothing; later calls and the
# picture after the step then keep it. STEP_PICTURE names the file.
step_picture() {
  [[ -n $STEP_PICTURE ]] && return 0
  STEP_PICTURE=$(printf '%s/%02d-%s.png' "$OUTPUT_DIR" "$STEP" "$STEP_NAME")
  desktop_screenshot "$STEP_PICTURE" 2>>"$LOG_DIR/run.log" ||
    note "no picture for step $STEP ($STEP_NAME)"
}

# run_step NAME FUNCTION [ARGS...]: one checked step: FUNCTION returns 0 (PASS) or 1 with REASON
# (FAIL); its picture is NN-NAME.png. The run goes on after a failure.
run_step() {
  local name=$1 started status=0 seconds
  shift
  STEP=$((STEP + 1))
  STEP_NAME=$name
  STEP_PICTURE=
  REASON=
  started=$(date +%s%N)
  "$@" || status=$?
  step_picture
  seconds=$(awk -v n="$(($(date +%s%N) - started))" 'BEGIN { printf "%.1f", n / 1e9 }')
  local line known=${KNOWN_FAILURES[$name]:-}
  if ((status == 0)) && [[ -n $known ]]; then
    # Worth knowing at once: the limitation the README states is gone.
    line=$(printf 'PASS %02d %s (%s s), though known to fail: %s' "$STEP" "$name" "$seconds" \
      "$known")
  elif ((status == 0)); then
    line=$(printf 'PASS %02d %s (%s s)%s' "$STEP" "$name" "$seconds" "${REASON:+: $REASON}")
  elif [[ -n $known ]]; then
    line=$(printf 'KNOWN %02d %s (%s s): %s; known: %s' "$STEP" "$name" "$seconds" \
      "${REASON:-failed}" "$known")
  else
    FAILED=$((FAILED + 1))
    line=$(printf 'FAIL %02d %s (%s s): %s' "$STEP" "$name" "$seconds" "${REASON:-failed}")
  fi
  echo "$line" >>"$OUTPUT_DIR/results.txt"
  note "$line"
  [[ -f $STEP_PICTURE ]] && LAST_PICTURE=$STEP_PICTURE
  return 0
}

# The steps' checks; each sets REASON when it fails (and may on success, as a remark).

check_desktop_started() {
  desktop_start || { REASON=${REASON:-the desktop did not start}; return 1; }
  if ! wait_until 20 bus_has_owner org.kde.StatusNotifierWatcher; then
    REASON="no org.kde.StatusNotifierWatcher on the session bus"
    return 1
  fi
  read -r BAR_EDGE BAR_X BAR_Y BAR_W BAR_H <<<"$(desktop_bar)"
  if [[ -z ${BAR_H:-} ]]; then
    REASON="the desktop does not say where its bar is"
    return 1
  fi
  # The bar draws its first frame a moment after it registers.
  sleep 1
  step_picture
  BAR_BEFORE=$STEP_PICTURE
  REASON="bar $BAR_EDGE at $BAR_X,$BAR_Y ${BAR_W}x$BAR_H"
}

check_main_window_opens() {
  app_start
  if ! wait_until 20 window_shown "$MAIN_TITLE"; then
    kill -0 "$APP_PID" 2>/dev/null || { REASON="the application ended"; return 1; }
    REASON="no window titled \"$MAIN_TITLE\""
    return 1
  fi
  sleep 0.5
  REASON="at $(desktop_window_geometry "$MAIN_TITLE")"
}

check_item_registered() {
  if ! wait_until 15 has_item; then
    REASON="the watcher lists no item of the application (pid $APP_PID): $(busctl --user \
      get-property org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
      org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems 2>&1)"
    return 1
  fi
  read -r ITEM_SERVICE ITEM_PATH <<<"$(item_of_app)"
  local id title
  id=$(item_property "$ITEM_SERVICE" "$ITEM_PATH" Id)
  title=$(item_property "$ITEM_SERVICE" "$ITEM_PATH" Title)
  if [[ $id != "$ITEM_ID" || $title != "$ITEM_TITLE" ]]; then
    REASON="item $ITEM_SERVICE$ITEM_PATH has Id \"$id\" and Title \"$title\""
    return 1
  fi
  REASON="item $ITEM_SERVICE$ITEM_PATH"
}

check_item_menu() {
  if [[ -z ${ITEM_SERVICE:-} ]]; then
    REASON="no item"
    return 1
  fi
  local menu labels
  menu=$(item_property "$ITEM_SERVICE" "$ITEM_PATH" Menu)
  if [[ -z $menu || $menu == /NO_DBUSMENU ]]; then
    REASON="the item has no menu (Menu \"$menu\")"
    return 1
  fi
  local layout
  if ! layout=$(busctl --user --json=short call "$ITEM_SERVICE" "$menu" com.canonical.dbusmenu \
    GetLayout iias 0 -- -1 0 2>&1); then
    REASON="menu $menu: $layout"
    return 1
  fi
  labels=$(json_data labels <<<"$layout" | tr -d '_&')
  local wanted missing=()
  # A trailing ellipsis (an item that opens a window) is the same item.
  for wanted in "Open Brindlewave" "Pause All Shortcuts|Resume All Shortcuts" "Quit Brindlewave"; do
    grep -Eqx "($wanted)(…|\.\.\.)?" <<<"$labels" || missing+=("$wanted")
  done
  if ((${#missing[@]})); then
    REASON="menu $menu lacks ${missing[*]}; it has: $(tr '\n' ',' <<<"$labels")"
    return 1
  fi
}

check_main_window_minimized() {
  desktop_minimize "$MAIN_TITLE"
  if ! wait_until 5 state_has "$MAIN_TITLE" minimized; then
    REASON="state \"$(desktop_window_state "$MAIN_TITLE")\" after minimising"
    return 1
  fi
}

# The icon is what changed on the bar since the application started.
check_icon_found() {
  ICON_X=
  sleep 1
  step_picture
  BAR_AFTER=$STEP_PICTURE
  local found
  if [[ -n ${BAR_BEFORE:-} && -f $BAR_BEFORE && -f $BAR_AFTER ]]; then
    found=$(pictures region "$BAR_BEFORE" "$BAR_AFTER" "$BAR_X" "$BAR_Y" "$BAR_W" "$BAR_H" \
      2>>"$LOG_DIR/run.log")
  fi
  if [[ -n $found ]]; then
    read -r ICON_X ICON_Y ICON_W ICON_H <<<"$found"
    REASON="icon at $ICON_X,$ICON_Y ${ICON_W}x$ICON_H"
    return 0
  fi
  REASON="nothing new on the bar in the pictures"
  if declare -F desktop_icon_hint >/dev/null; then
    found=$(desktop_icon_hint)
    if [[ -n $found ]]; then
      read -r ICON_X ICON_Y ICON_W ICON_H <<<"$found"
      REASON+="; the desktop puts it at $ICON_X,$ICON_Y ${ICON_W}x$ICON_H"
    fi
  fi
  return 1
}

check_icon_contrast() {
  if [[ -z ${ICON_X:-} || -z ${BAR_AFTER:-} ]]; then
    REASON="no icon"
    return 1
  fi
  local out status=0
  out=$(pictures contrast "$BAR_BEFORE" "$BAR_AFTER" "$ICON_X" "$ICON_Y" "$ICON_W" "$ICON_H" \
    "$BAR_X" "$BAR_Y" "$BAR_W" "$BAR_H" "$MINIMUM_CONTRAST" 2>&1) || status=$?
  REASON=$out
  return $status
}

icon_centre() { echo "$((ICON_X + ICON_W / 2)) $((ICON_Y + ICON_H / 2))"; }

# open_xmessage_cover: for desktop_open_cover_window where the window manager keeps a user-given
# position: an xmessage over the main window's place, given the focus if it did not take it.
open_xmessage_cover() {
  local x y w h
  read -r x y w h <<<"$(desktop_window_geometry "$MAIN_TITLE")"
  [[ -n ${h:-} ]] || { x=315 y=130 w=650 h=540; }
  # LANG=C spares xmessage's font set warning.
  LANG=C xmessage -title "$COVER_TITLE" \
    -geometry "$((w + 100))x$((h + 100))+$((x - 50))+$((y - 50))" \
    "A window over Brindlewave" >"$LOG_DIR/cover.log" 2>&1 &
  COVER_PID=$!
  track_pid "$COVER_PID"
  wait_until 5 window_shown "$COVER_TITLE" || { REASON="the cover window did not show"; return 1; }
  # A new X11 window gets the focus unless focus stealing prevention holds it back.
  [[ $(desktop_focused_title) == "$COVER_TITLE" ]] || desktop_activate "$COVER_TITLE"
  sleep 0.3
}
close_xmessage_cover() { [[ -n ${COVER_PID:-} ]] && kill "$COVER_PID" 2>/dev/null; }

# The click that activates the item: one primary click, or the desktop's own way when it has one.
click_icon() {
  local x y
  read -r x y <<<"$(icon_centre)"
  if declare -F desktop_icon_activate >/dev/null; then
    desktop_icon_activate "$x" "$y"
  else
    desktop_click "$x" "$y" 1
  fi
}

# check_panel_opens: a click on the icon shows the panel, in the window list and on screen.
check_panel_opens() {
  if [[ -z ${ICON_X:-} ]]; then
    REASON="no icon to click"
    return 1
  fi
  local remark=
  if [[ -n $(desktop_window_geometry "$PANEL_TITLE") ]]; then
    # Left open by a failed step: shut it some other way, so each way is tried on its own.
    desktop_key Escape
    if ! wait_until 5 window_gone "$PANEL_TITLE"; then
      REASON="the panel was open and Escape did not close it"
      return 1
    fi
    remark="the panel was still open: Escape closed it first; "
    sleep 0.5
    LAST_PICTURE=$(printf '%s/%02d-%s-closed-first.png' "$OUTPUT_DIR" "$STEP" "$STEP_NAME")
    desktop_screenshot "$LAST_PICTURE" 2>>"$LOG_DIR/run.log"
  fi
  local before=$LAST_PICTURE
  click_icon
  if ! wait_until 5 window_shown "$PANEL_TITLE"; then
    REASON="no \"$PANEL_TITLE\" window after a click on the icon"
    return 1
  fi
  # The card is what the pictures show: the window may move once mapped, and it may cover the
  # whole screen to take the clicks around the card. Round the icon the pointer and its hover
  # change the picture too: that is left out.
  local found= left_out=($((ICON_X - 24)) $((ICON_Y - 24)) $((ICON_W + 48)) $((ICON_H + 48)))
  if [[ -n $before && -f $before ]]; then
    for _ in 1 2 3 4 5 6; do
      sleep 0.4
      STEP_PICTURE=
      step_picture
      found=$(pictures card "$before" "$STEP_PICTURE" 0 0 "$SCREEN_WIDTH" "$SCREEN_HEIGHT" \
        "${left_out[@]}" 2>>"$LOG_DIR/run.log") && break
    done
  fi
  read -r PANEL_X PANEL_Y PANEL_W PANEL_H <<<"$(desktop_window_geometry "$PANEL_TITLE")"
  if [[ -n ${PANEL_H:-} ]]; then
    REASON="${remark}panel window at $PANEL_X,$PANEL_Y ${PANEL_W}x$PANEL_H"
  else
    REASON="${remark}the panel window showed, then closed again"
  fi
  if [[ -z $found ]]; then
    CARD_X= CARD_W=
    REASON+="; but no card shows on screen"
    return 1
  fi
  read -r CARD_X CARD_Y CARD_W CARD_H <<<"$found"
  REASON+=", card on screen at $CARD_X,$CARD_Y ${CARD_W}x$CARD_H"
  # Where it opens matters each time, not only the first.
  if [[ ${1:-} == placed ]]; then
    local remark_before=$REASON
    check_panel_position || { REASON="$remark_before; placed wrong: $REASON"; return 1; }
    REASON=$remark_before
  fi
}

# The card: centred on the icon along the bar, its near edge at the bar, inside the screen.
check_panel_position() {
  if [[ -z ${CARD_W:-} || -z ${ICON_X:-} ]]; then
    REASON="no panel"
    return 1
  fi
  local out status=0
  out=$("$PYTHON" - "$BAR_EDGE" "$BAR_X" "$BAR_Y" "$BAR_W" "$BAR_H" "$ICON_X" "$ICON_Y" \
    "$ICON_W" "$ICON_H" "$CARD_X" "$CARD_Y" "$CARD_W" "$CARD_H" <<EOF
import sys
edge = sys.argv[1]
bx, by, bw, bh, ix, iy, iw, ih, x, y, w, h = map(int, sys.argv[2:])
problems = []
# Centred on the icon unless that would take it off the screen: then against the screen's edge.
def centred(icon_centre, size, screen):
    return min(max(icon_centre, size / 2), screen - size / 2)
if edge in ("top", "bottom"):
    off = (x + w / 2) - centred(ix + iw / 2, w, $SCREEN_WIDTH)
    gap = y - (by + bh) if edge == "top" else by - (y + h)
else:
    off = (y + h / 2) - centred(iy + ih / 2, h, $SCREEN_HEIGHT)
    gap = x - (bx + bw) if edge == "left" else bx - (x + w)
if abs(off) > $CARD_CENTRE_SLACK:
    problems.append("not centred on the icon")
if not 0 <= gap <= $CARD_EDGE_SLACK:
    problems.append("not at the bar")
if x < 0 or y < 0 or x + w > $SCREEN_WIDTH or y + h > $SCREEN_HEIGHT:
    problems.append("outside the screen")
print(f"card {x},{y} {w}x{h}, icon centre {ix + iw / 2:.0f},{iy + ih / 2:.0f}, "
      f"centre {off:+.0f} px from its place, edge gap {gap:+d}"
      + ("; " + "; ".join(problems) if problems else ""))
sys.exit(1 if problems else 0)
EOF
  ) || status=$?
  REASON=$out
  return $status
}

# check_panel_closes HOW: HOW is a function that should close the open panel.
check_panel_closes() {
  if [[ -z $(desktop_window_geometry "$PANEL_TITLE") ]]; then
    REASON="the panel was not open"
    return 1
  fi
  "$1"
  if ! wait_until 5 window_gone "$PANEL_TITLE"; then
    REASON="the panel is still open (focused: \"$(desktop_focused_title)\")"
    return 1
  fi
  # Nothing may reopen it in the moment after.
  sleep 0.8
  if [[ -n $(desktop_window_geometry "$PANEL_TITLE") ]]; then
    REASON="the panel closed, then opened again"
    return 1
  fi
}

close_by_escape() { desktop_key Escape; }
close_by_desktop_click() {
  local x y
  read -r x y <<<"$(desktop_empty_point)"
  note "click on the desktop at $x,$y"
  desktop_click "$x" "$y" 1
}
bar_point() {
  if declare -F desktop_bar_point >/dev/null; then
    desktop_bar_point
    return
  fi
  local ix iy
  read -r ix iy <<<"$(icon_centre)"
  if [[ $BAR_EDGE == top || $BAR_EDGE == bottom ]]; then
    if ((ix - BAR_X > BAR_X + BAR_W - ix)); then
      echo "$((BAR_X + 40)) $((BAR_Y + BAR_H / 2))"
    else
      echo "$((BAR_X + BAR_W - 40)) $((BAR_Y + BAR_H / 2))"
    fi
  elif ((iy - BAR_Y > BAR_Y + BAR_H - iy)); then
    echo "$((BAR_X + BAR_W / 2)) $((BAR_Y + 40))"
  else
    echo "$((BAR_X + BAR_W / 2)) $((BAR_Y + BAR_H - 40))"
  fi
}
close_by_bar_click() {
  local x y
  read -r x y <<<"$(bar_point)"
  note "click on the bar at $x,$y"
  desktop_click "$x" "$y" 1
}
close_by_icon_click() { click_icon; }

main_window_reason() {
  REASON="main window state \"$(desktop_window_state "$MAIN_TITLE")\","
  REASON+=" focused \"$(desktop_focused_title)\""
}

check_second_launch_minimized() {
  if ! state_has "$MAIN_TITLE" minimized; then
    desktop_minimize "$MAIN_TITLE"
    wait_until 5 state_has "$MAIN_TITLE" minimized
  fi
  local before
  before=$(desktop_window_state "$MAIN_TITLE")
  if [[ " $before " != *" minimized "* ]]; then
    REASON="the main window could not be minimised first (state \"$before\")"
    return 1
  fi
  app_second_launch || return 1
  if ! wait_until 5 window_raised "$MAIN_TITLE"; then
    main_window_reason
    return 1
  fi
  sleep 0.3
}

check_cover_window() {
  if state_has "$MAIN_TITLE" minimized && declare -F desktop_activate >/dev/null; then
    note "the main window is still minimised: the desktop shows it"
    desktop_activate "$MAIN_TITLE"
    wait_until 5 state_lacks "$MAIN_TITLE" minimized
  fi
  if state_has "$MAIN_TITLE" minimized || state_has "$MAIN_TITLE" absent; then
    REASON="the main window is not shown to be covered"
    REASON+=" (state \"$(desktop_window_state "$MAIN_TITLE")\")"
    return 1
  fi
  desktop_open_cover_window || { REASON=${REASON:-no cover window}; return 1; }
  if ! wait_until 5 state_has "$MAIN_TITLE" covered; then
    REASON="main window state \"$(desktop_window_state "$MAIN_TITLE")\" under the cover window"
    return 1
  fi
  if ! title_matches "$(desktop_focused_title)" "$COVER_TITLE"; then
    REASON="focused \"$(desktop_focused_title)\", not the cover window"
    return 1
  fi
}

check_second_launch_covered() {
  app_second_launch || return 1
  if ! wait_until 5 window_raised "$MAIN_TITLE"; then
    main_window_reason
    return 1
  fi
  sleep 0.3
}

check_still_running() {
  kill -0 "$APP_PID" 2>/dev/null || { REASON="the application ended"; return 1; }
}

# Every stderr line of either launch is a warning unless it is a known informational line.
check_log_clean() {
  local lines=() line pattern known
  while IFS= read -r line; do
    [[ -n $line ]] || continue
    known=0
    for pattern in "${KNOWN_INFO_LINES[@]}"; do
      [[ $line =~ $pattern ]] && known=1 && break
    done
    ((known)) || lines+=("$line")
  done < <(cat "$APP_LOG" "$SECOND_LOG" 2>/dev/null)
  if ((${#lines[@]})); then
    REASON="${#lines[@]} warning lines (app.log, second-launch.log), distinct: $(printf '%s\n' \
      "${lines[@]}" | sed -E 's/0x[0-9a-f]+/0x_/g' | sort | uniq -c | sort -rn | head -n 8 |
      sed -E 's/^ +//' | tr '\n' '|')"
    return 1
  fi
}

# run_desktop_steps: the whole test on the desktop whose script is sourced; returns 1 when any
# step failed. Output: OUTPUT_DIR/NN-step.png, OUTPUT_DIR/results.txt, LOG_DIR/*.
run_desktop_steps() {
  APP_HOME=$TEST_ROOT/app-home
  APP_RUNTIME=$TEST_ROOT/app-run
  APP_LOG=$LOG_DIR/app.log
  SECOND_LOG=$LOG_DIR/second-launch.log
  : >"$OUTPUT_DIR/results.txt"
  local started
  started=$(date +%s)
  if ! session_bus_start; then
    echo "FAIL 00 session-bus: no private session bus" | tee -a "$OUTPUT_DIR/results.txt"
    return 1
  fi
  run_step desktop-started check_desktop_started
  if grep -q '^FAIL 01' "$OUTPUT_DIR/results.txt"; then
    note "the desktop did not start: no further steps"
    return 1
  fi
  run_step main-window-opens check_main_window_opens
  run_step item-registered check_item_registered
  run_step item-menu check_item_menu
  run_step main-window-minimized check_main_window_minimized
  run_step icon-found check_icon_found
  run_step icon-contrast check_icon_contrast
  run_step panel-opens check_panel_opens
  run_step panel-position check_panel_position
  run_step escape-closes check_panel_closes close_by_escape
  run_step panel-reopens-1 check_panel_opens placed
  run_step desktop-click-closes check_panel_closes close_by_desktop_click
  run_step panel-reopens-2 check_panel_opens placed
  run_step bar-click-closes check_panel_closes close_by_bar_click
  run_step panel-reopens-3 check_panel_opens placed
  run_step icon-click-closes check_panel_closes close_by_icon_click
  run_step second-launch-minimized check_second_launch_minimized
  run_step cover-window check_cover_window
  run_step second-launch-covered check_second_launch_covered
  desktop_close_cover_window
  run_step still-running check_still_running
  run_step log-clean check_log_clean
  note "$(grep -c '^PASS' "$OUTPUT_DIR/results.txt") passed, $FAILED failed" \
    "in $(($(date +%s) - started)) s"
  ((FAILED == 0))
}

# run_desktop_session: the test user's part of run-desktop: the desktop's folders, the steps,
# and the clean-up of everything started, whatever happens.
run_desktop_session() {
  export HOME=$TEST_ROOT/home XDG_CONFIG_HOME=$TEST_ROOT/config XDG_DATA_HOME=$TEST_ROOT/data
  export XDG_CACHE_HOME=$TEST_ROOT/cache XDG_STATE_HOME=$TEST_ROOT/state
  export XDG_RUNTIME_DIR=$TEST_ROOT/run
  LOG_DIR=$OUTPUT_DIR/logs
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" \
    "$OUTPUT_DIR" "$LOG_DIR"
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
  unset DISPLAY WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS
  trap 'session_cleanup' EXIT
  trap 'exit 143' TERM INT
  run_desktop_steps
}

session_cleanup() {
  local status=$?
  trap - EXIT
  [[ -n ${APP_PID:-} ]] && kill "$APP_PID" 2>/dev/null
  declare -F desktop_stop >/dev/null && desktop_stop >>"$LOG_DIR/run.log" 2>&1
  kill_tracked
  exit "$status"
}
