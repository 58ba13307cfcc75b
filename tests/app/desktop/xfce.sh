# Xfce on a private X server: xfwm4 compositing, xfdesktop, xfce4-panel with its notification area
# (a StatusNotifierItem host) at the top. xdotool is the pointer and keyboard; pictures are
# `import -window root`. The functions run-desktop's common.sh expects; see there.

XFCE_PANEL_SIZE=28

xfce_panel_config() {
  local folder=$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml
  mkdir -p "$folder"
  # One panel along the top: room, then the notification area. Nothing in it changes by itself
  # (no clock, no window buttons), so the icon is all that shows up when the application starts.
  cat >"$folder/xfce4-panel.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="icon-size" type="uint" value="16"/>
      <property name="size" type="uint" value="$XFCE_PANEL_SIZE"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
        <value type="int" value="3"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
    <property name="plugin-3" type="string" value="separator">
      <property name="style" type="uint" value="0"/>
    </property>
  </property>
</channel>
EOF
}

# The first display number with neither a lock file nor a socket; another test may be starting
# its own server at the same time, so a lost race is retried with the next number.
xfce_start_server() {
  local number pid
  for number in $(seq 150 200); do
    [[ -e /tmp/.X$number-lock || -e /tmp/.X11-unix/X$number ]] && continue
    Xvfb ":$number" -screen 0 "${SCREEN_WIDTH}x${SCREEN_HEIGHT}x24" -nolisten tcp \
      >"$LOG_DIR/xvfb.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
      if [[ -e /tmp/.X11-unix/X$number ]] && kill -0 "$pid" 2>/dev/null; then
        track_pid "$pid"
        export DISPLAY=:$number
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  return 1
}

# xfce_geometry ID: "x y width height" of a window on the screen. (xdotool's geometry counts
# the window manager's frame twice.)
xfce_geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF }
    END { if (h != "") print x, y, w, h }'
}

# xfce_client_ids: the window manager's client windows, bottom to top, as decimal ids.
xfce_client_ids() {
  xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | grep -o '0x[0-9a-f]*' |
    while read -r id; do echo $((id)); done
}

xfce_panel_window() {
  local id
  for id in $(xdotool search --onlyvisible --classname '^xfce4-panel$' 2>/dev/null); do
    xfce_geometry "$id"
  done | awk -v half=$((SCREEN_WIDTH / 2)) '$3 >= half' | head -n 1
}
xfce_panel_up() { [[ -n $(xfce_panel_window) ]]; }
xfce_desktop_up() { xdotool search --onlyvisible --classname '^xfdesktop$' >/dev/null 2>&1; }

desktop_start() {
  local tool
  for tool in Xvfb xfwm4 xfce4-panel xfdesktop xdotool xprop xwininfo xmessage import; do
    command -v "$tool" >/dev/null || { REASON="$tool is missing"; return 1; }
  done
  xfce_panel_config
  xfce_start_server || { REASON="no free X display for Xvfb"; return 1; }
  export XDG_CURRENT_DESKTOP=XFCE XDG_SESSION_TYPE=x11 XDG_SESSION_DESKTOP=xfce
  export DESKTOP_SESSION=xfce
  # GTK's accessibility bridge would start a bus of its own through ours.
  export NO_AT_BRIDGE=1
  xfwm4 --compositor=on >"$LOG_DIR/xfwm4.log" 2>&1 &
  track_pid $!
  wait_until 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || {
    REASON="xfwm4 did not start"
    return 1
  }
  xfce4-panel >"$LOG_DIR/xfce4-panel.log" 2>&1 &
  track_pid $!
  # The desktop with its wallpaper: the window that a click on the empty desktop reaches.
  xfdesktop --disable-wm-check >"$LOG_DIR/xfdesktop.log" 2>&1 &
  track_pid $!
  wait_until 20 xfce_panel_up || { REASON="no xfce4-panel window"; return 1; }
  wait_until 20 xfce_desktop_up || { REASON="no xfdesktop window"; return 1; }
  # xfconfd came up on the bus for the panel: it is ours to stop.
  local xfconfd
  xfconfd=$(busctl --user call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
    GetConnectionUnixProcessID s org.xfce.Xfconf 2>/dev/null | awk '{print $2}')
  [[ -n $xfconfd ]] && track_pid "$xfconfd"
}

desktop_stop() {
  local pid
  pid=$(busctl --user call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
    GetConnectionUnixProcessID s org.xfce.Xfconf 2>/dev/null | awk '{print $2}')
  [[ -n $pid ]] && track_pid "$pid"
  return 0
}

desktop_screenshot() { import -window root "png24:$1"; }

# (mousemove --sync would wait for ever when the pointer is there already.)
desktop_click() {
  xdotool mousemove "$1" "$2" && sleep 0.1 && xdotool click "${3:-1}"
}

desktop_key() { xdotool key "$1"; }

# xfce_window_named TITLE [any]: "id x y width height" of the window titled TITLE (shown ones
# only unless "any"), the largest. xdotool's search reads WM_NAME, where Qt puts the title alone.
xfce_window_named() {
  local flag=--onlyvisible
  [[ ${2:-} == any ]] && flag=
  local id
  for id in $(xdotool search $flag --name "^$1\$" 2>/dev/null); do
    xfce_geometry "$id" | awk -v id="$id" '$3 > 1 && $4 > 1 { print $3 * $4, id, $0 }'
  done | sort -rn | head -n 1 | cut -d' ' -f2-
}

desktop_window_geometry() {
  local found
  found=$(xfce_window_named "$1")
  [[ -n $found ]] && cut -d' ' -f2- <<<"$found"
}

desktop_focused_title() {
  local id
  id=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | grep -o '0x[0-9a-f]*' | head -n 1)
  [[ -n $id && $((id)) -ne 0 ]] && xdotool getwindowname "$((id))" 2>/dev/null
}

# The client window (from the window manager's list) titled TITLE, its state from its
# _NET_WM_STATE, the active window and the stacking order.
desktop_window_state() {
  local ids id target='' words=()
  mapfile -t ids < <(xfce_client_ids)
  for id in "${ids[@]}"; do
    title_matches "$(xdotool getwindowname "$id" 2>/dev/null)" "$1" && target=$id
  done
  if [[ -z $target ]]; then
    echo absent
    return
  fi
  local hidden=0
  xprop -id "$target" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_HIDDEN && hidden=1
  ((hidden)) && words+=(minimized)
  local tx ty tw th ox oy ow oh above=0
  read -r tx ty tw th <<<"$(xfce_geometry "$target")"
  for id in "${ids[@]}"; do
    if ((above)) && ! xprop -id "$id" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_HIDDEN; then
      read -r ox oy ow oh <<<"$(xfce_geometry "$id")"
      if [[ -n $oh ]] && ((ox < tx + tw && tx < ox + ow && oy < ty + th && ty < oy + oh)); then
        ((hidden)) || words+=(covered)
        break
      fi
    fi
    [[ $id == "$target" ]] && above=1
  done
  local active
  active=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | grep -o '0x[0-9a-f]*' | head -n 1)
  [[ -n $active && $((active)) -eq $target ]] && words+=(focused)
  echo "${words[*]}"
}

desktop_minimize() {
  local id
  id=$(xfce_window_named "$1" | cut -d' ' -f1)
  [[ -n $id ]] && xdotool windowminimize "$id"
}

desktop_activate() {
  local id
  id=$(xfce_window_named "$1" any | cut -d' ' -f1)
  [[ -n $id ]] && xdotool windowactivate "$id"
}

desktop_open_cover_window() {
  local x y w h
  read -r x y w h <<<"$(desktop_window_geometry "$MAIN_TITLE")"
  [[ -n ${h:-} ]] || { x=315 y=130 w=650 h=540; }
  xmessage -title "$COVER_TITLE" -geometry "$((w + 100))x$((h + 100))+$((x - 50))+$((y - 50))" \
    "A window over Brindlewave" >"$LOG_DIR/cover.log" 2>&1 &
  COVER_PID=$!
  track_pid "$COVER_PID"
  wait_until 5 window_shown "$COVER_TITLE" || { REASON="the cover window did not show"; return 1; }
  sleep 0.3
}

desktop_close_cover_window() { [[ -n ${COVER_PID:-} ]] && kill "$COVER_PID" 2>/dev/null; }

desktop_bar() {
  local x y w h
  read -r x y w h <<<"$(xfce_panel_window)"
  [[ -n ${h:-} ]] && echo "top $x $y $w $h"
}

desktop_empty_point() { echo "100 $((SCREEN_HEIGHT - 100))"; }

# As a launcher in the panel would: a startup id stamped with the time of the last click the
# panel had (GTK keeps it in _NET_WM_USER_TIME).
desktop_launch_env() {
  local id time= t holder
  for id in $(xdotool search --classname '^xfce4-panel$' 2>/dev/null); do
    holder=$(xprop -id "$id" _NET_WM_USER_TIME_WINDOW 2>/dev/null | grep -o '0x[0-9a-f]*$')
    t=$(xprop -id "${holder:-$id}" _NET_WM_USER_TIME 2>/dev/null | grep -o '[0-9]*$')
    [[ -n $t ]] && ((t > ${time:-0})) && time=$t
  done
  echo "DESKTOP_STARTUP_ID=brindlewave-desktop-test-$$-0${time:+_TIME$time}"
}
