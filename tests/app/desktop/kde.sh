# KDE Plasma 5.27 headless: KWin on its virtual backend with Xwayland (for the application),
# kded's StatusNotifierWatcher, and plasmashell with one panel along the bottom that holds the
# system tray and nothing else. The pointer and keyboard are a client of KWin's fake-input
# protocol (kde/fake-input.c, built here); pictures come from KWin's screenshot interface; the
# window list from a KWin script (kde/windows.js). The functions common.sh expects; see there.

# shellcheck disable=SC2034  # REASON is common.sh's

KDE_KACTIVITYMANAGERD=/usr/lib/x86_64-linux-gnu/libexec/kactivitymanagerd
KDE_PANEL_HEIGHT=44

kde_build_input() {
  local folder=$TEST_ROOT/bin xml=/usr/share/plasma-wayland-protocols/fake-input.xml
  wayland-scanner client-header "$xml" "$folder/fake-input-client-protocol.h" &&
    wayland-scanner private-code "$xml" "$folder/fake-input-protocol.c" &&
    cc -std=c11 -D_POSIX_C_SOURCE=200809L -Wall -Wextra -Werror -I"$folder" \
      -o "$folder/fake-input" "$DESKTOP_DIR/kde/fake-input.c" "$folder/fake-input-protocol.c" \
      -lwayland-client -lxkbcommon
}

# KWin offers its restricted protocols only to programs whose .desktop file asks for them.
kde_input_entry() {
  mkdir -p "$XDG_DATA_HOME/applications"
  cat >"$XDG_DATA_HOME/applications/brindlewave-test-fake-input.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Brindlewave test input
Exec=$TEST_ROOT/bin/fake-input
NoDisplay=true
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
EOF
}

# Plasma's configuration before it first starts: no animations, no blur (costly on a software
# renderer), and a layout of our own: one bottom panel, a spacer, then the system tray at the
# right end as in Plasma's default; the tray shows StatusNotifierItems only, none of Plasma's own
# applets, so that the icon is the only thing that changes on the panel.
kde_config() {
  cat >"$XDG_CONFIG_HOME/kdeglobals" <<EOF
[KDE]
AnimationDurationFactor=0
EOF
  cat >"$XDG_CONFIG_HOME/kwinrc" <<EOF
[Compositing]
AnimationSpeed=0
[Plugins]
blurEnabled=false
contrastEnabled=false
EOF
  cat >"$XDG_CONFIG_HOME/plasmashellrc" <<EOF
[PlasmaViews][Panel 1][Defaults]
thickness=$KDE_PANEL_HEIGHT
EOF
  local known
  known=$(cd /usr/share/plasma/plasmoids && grep -l 'X-Plasma-NotificationArea' -- */metadata.* \
    2>/dev/null | cut -d/ -f1 | sort -u | paste -sd, -)
  cat >"$XDG_CONFIG_HOME/plasma-org.kde.plasma.desktop-appletsrc" <<EOF
[Containments][1]
formfactor=2
immutability=1
lastScreen=0
location=4
plugin=org.kde.panel
wallpaperplugin=org.kde.image

[Containments][1][Applets][4]
immutability=1
plugin=org.kde.plasma.panelspacer

[Containments][1][Applets][2]
immutability=1
plugin=org.kde.plasma.systemtray

[Containments][1][Applets][2][Configuration]
SystrayContainmentId=3

[Containments][1][General]
AppletOrder=4;2

[Containments][3]
formfactor=2
immutability=1
lastScreen=0
location=4
plugin=org.kde.plasma.private.systemtray
wallpaperplugin=org.kde.image

[Containments][3][General]
extraItems=
knownItems=$known
EOF
}

# kde_windows OP [TITLE]: runs kde/windows.js in KWin and prints its answer.
kde_windows() {
  # Called in command substitutions too: the subshell's pid keeps the token unique.
  local token=$BASHPID-$RANDOM title=${2:-} script id line=
  script=$TEST_ROOT/kwin-scripts/$token.js
  mkdir -p "$TEST_ROOT/kwin-scripts"
  title=${title//\\/\\\\}
  title=${title//\"/\\\"}
  {
    # The names title_matches accepts.
    printf 'const request = {token: "%s", op: "%s", titles: ["%s", "%s \u2014 %s"]};\n' \
      "$token" "$1" "$title" "$title" "$ITEM_TITLE"
    cat "$DESKTOP_DIR/kde/windows.js"
  } >"$script"
  id=$(busctl --user call org.kde.KWin /Scripting org.kde.kwin.Scripting loadScript ss \
    "$script" "brindlewave-test-$token" 2>/dev/null | awk '{print $2}')
  if [[ -n $id && $id != -1 ]]; then
    # start runs the scripts loaded and not yet running: this one.
    busctl --user call org.kde.KWin /Scripting org.kde.kwin.Scripting start >/dev/null 2>&1
    local deadline=$((SECONDS + 5))
    while ((SECONDS < deadline)); do
      line=$(grep -a -m1 -F "brindlewave-test $token " "$LOG_DIR/kwin.log" 2>/dev/null)
      [[ -n $line ]] && break
      sleep 0.02
    done
  fi
  # Nobody waits for the unloading.
  busctl --user call org.kde.KWin /Scripting org.kde.kwin.Scripting unloadScript s \
    "brindlewave-test-$token" >/dev/null 2>&1 &
  [[ -n $line ]] && rm -f "$script"
  [[ -n $line ]] || return 1
  printf '%s\n' "${line#*"brindlewave-test $token "}"
}

kde_env_ready() { [[ -s $TEST_ROOT/kwin-env ]]; }
kde_bar_up() { [[ -n $(kde_windows bar) ]]; }

desktop_start() {
  local tool
  for tool in kwin_wayland plasmashell kded5 kbuildsycoca5 Xwayland xmessage xwininfo \
    wayland-scanner cc \
    "$KDE_KACTIVITYMANAGERD"; do
    command -v "$tool" >/dev/null || { REASON="$tool is missing"; return 1; }
  done
  # KWin reads the .desktop files' cache when a client binds a restricted protocol: it must hold
  # ours before KWin starts.
  mkdir -p "$TEST_ROOT/bin"
  kde_build_input >"$LOG_DIR/fake-input-build.log" 2>&1 &
  local build=$!
  kde_input_entry
  kde_config
  kbuildsycoca5 >"$LOG_DIR/kbuildsycoca5.log" 2>&1 || { REASON="kbuildsycoca5 failed"; return 1; }
  wait "$build" || {
    REASON="the fake-input client does not build (logs/fake-input-build.log)"
    return 1
  }
  [[ -d /tmp/.X11-unix ]] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null

  export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=KDE
  export DESKTOP_SESSION=plasmawayland KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
  # The installed kwin_wayland carries a file capability (cap_sys_resource) that a container
  # refuses to exec; a copy has none and runs the same.
  cp /usr/bin/kwin_wayland "$TEST_ROOT/bin/kwin_wayland" || { REASON="cannot copy kwin_wayland"; return 1; }
  # KWin starts the program named after its options once Xwayland is up, with the session's
  # DISPLAY and XAUTHORITY.
  cat >"$TEST_ROOT/bin/session-env" <<EOF
#!/bin/sh
echo "\$DISPLAY \$XAUTHORITY" >"$TEST_ROOT/kwin-env.tmp" && mv "$TEST_ROOT/kwin-env.tmp" "$TEST_ROOT/kwin-env"
EOF
  chmod +x "$TEST_ROOT/bin/session-env"
  KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 "$TEST_ROOT/bin/kwin_wayland" --virtual \
    --width "$SCREEN_WIDTH" --height "$SCREEN_HEIGHT" --xwayland --socket wayland-0 \
    --no-lockscreen "$TEST_ROOT/bin/session-env" >"$LOG_DIR/kwin.log" 2>&1 &
  KDE_KWIN_PID=$!
  track_pid "$KDE_KWIN_PID"
  wait_until 20 kde_env_ready || { REASON="KWin did not start (logs/kwin.log)"; return 1; }
  local display xauthority
  read -r display xauthority <"$TEST_ROOT/kwin-env"
  export DISPLAY=$display XAUTHORITY=$xauthority WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/wayland-0
  note "KWin and Xwayland up: DISPLAY=$DISPLAY"

  # Plasma's own programs on Wayland; the application keeps to xcb (app_run does not pass this).
  export QT_QPA_PLATFORM=wayland
  "$KDE_KACTIVITYMANAGERD" >"$LOG_DIR/kactivitymanagerd.log" 2>&1 &
  track_pid $!
  kded5 >"$LOG_DIR/kded5.log" 2>&1 &
  track_pid $!
  wait_until 15 bus_has_owner org.kde.kded5 || { REASON="kded5 did not start"; return 1; }
  busctl --user call org.kde.kded5 /kded org.kde.kded5 loadModule s statusnotifierwatcher \
    >/dev/null || { REASON="kded5 did not load its statusnotifierwatcher"; return 1; }
  wait_until 15 bus_has_owner org.kde.ActivityManager ||
    { REASON="kactivitymanagerd did not start"; return 1; }
  plasmashell --no-respawn >"$LOG_DIR/plasmashell.log" 2>&1 &
  track_pid $!
  wait_until 30 kde_bar_up || { REASON="no Plasma panel (logs/plasmashell.log)"; return 1; }
  note "plasmashell's panel up"
  kde_input_start || { REASON="no fake-input device on KWin's seat (logs/run.log)"; return 1; }
}

# The device stays on the seat for the whole test, as a mouse would.
kde_input_start() {
  mkfifo "$TEST_ROOT/input.in" "$TEST_ROOT/input.out" || return 1
  "$TEST_ROOT/bin/fake-input" <"$TEST_ROOT/input.in" >"$TEST_ROOT/input.out" \
    2>>"$LOG_DIR/run.log" &
  track_pid $!
  exec {KDE_INPUT_IN}>"$TEST_ROOT/input.in"
  exec {KDE_INPUT_OUT}<"$TEST_ROOT/input.out"
  kde_input move $((SCREEN_WIDTH / 2)) $((SCREEN_HEIGHT / 2))
}

# kde_input COMMAND ARGS: one command of fake-input.c; 0 once KWin has it.
kde_input() {
  local answer
  echo "$*" >&"$KDE_INPUT_IN" || return 1
  read -r -t 5 answer <&"$KDE_INPUT_OUT" && [[ $answer == ok ]]
}

desktop_stop() {
  [[ -n ${KDE_INPUT_IN:-} ]] && exec {KDE_INPUT_IN}>&- {KDE_INPUT_OUT}<&-
  return 0
}

# KWin writes the picture to a temporary file of its own and names it.
desktop_screenshot() {
  local file
  file=$(busctl --user --json=short --timeout=10 call org.kde.KWin /Screenshot \
    org.kde.kwin.Screenshot screenshotFullscreen b false 2>/dev/null | json_data) || return 1
  [[ -n $file && -s $file ]] || return 1
  mv "$file" "$1"
}

desktop_click() { kde_input move "$1" "$2" && sleep 0.1 && kde_input click "${3:-1}"; }

desktop_key() { kde_input key "$1"; }

# kde_x11_rect ID: "x y width height" of an X11 window on the screen.
kde_x11_rect() {
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF }
    END { if (h != "") print x, y, w, h }'
}

# kde_override_redirect TITLE: the mapped override-redirect X11 window titled TITLE. KWin keeps
# such windows (popups that bypass the window manager) out of its client list and its scripts.
kde_override_redirect() {
  local line id name size x y info
  while IFS= read -r line; do
    [[ $line =~ ^\ +(0x[0-9a-f]+)\ \"(.*)\":\ \(.*\)\ +([0-9]+x[0-9]+)\+-?[0-9]+\+-?[0-9]+\ +\+(-?[0-9]+)\+(-?[0-9]+)$ ]] ||
      continue
    id=${BASH_REMATCH[1]} name=${BASH_REMATCH[2]} size=${BASH_REMATCH[3]}
    x=${BASH_REMATCH[4]} y=${BASH_REMATCH[5]}
    title_matches "$name" "$1" || continue
    info=$(xwininfo -id "$id" 2>/dev/null)
    [[ $info == *"Map State: IsViewable"* && $info == *"Override Redirect State: yes"* ]] ||
      continue
    echo "$x $y ${size%x*} ${size#*x}"
    return 0
  done < <(xwininfo -root -children 2>/dev/null)
}

# KWin knows the frame; the X server, where the application's windows live, the client area.
desktop_window_geometry() {
  local x y w h id
  read -r x y w h id <<<"$(kde_windows geometry "$1")"
  if [[ -z ${h:-} ]]; then
    kde_override_redirect "$1"
    return 0
  fi
  if [[ ${id:-0} != 0 ]]; then
    local client
    client=$(kde_x11_rect "$id")
    [[ -n $client ]] && { echo "$client"; return 0; }
  fi
  echo "$x $y $w $h"
}

desktop_focused_title() { kde_windows focused; }

desktop_window_state() { kde_windows state "$1"; }

desktop_minimize() { kde_windows minimize "$1" >/dev/null; }

desktop_activate() { kde_windows activate "$1" >/dev/null; }

desktop_open_cover_window() { open_xmessage_cover; }

desktop_close_cover_window() { close_xmessage_cover; }

desktop_bar() { kde_windows bar; }

desktop_empty_point() { echo "100 $((SCREEN_HEIGHT / 2))"; }
