# Shared helpers of the end-to-end tests: a private Xvfb display, a private
# desktop registry and profile, and waiting for conditions with a deadline.
set -euo pipefail

E2E_TMP=$(mktemp -d /tmp/kv-e2e.XXXXXX)
export XDG_RUNTIME_DIR=$E2E_TMP/run
export KESTRAVON_PROFILE=$E2E_TMP/kestravon.ini
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
E2E_PIDS=()

E2E_PIECES=()

e2e_cleanup() {
  local status=$?
  [ "$status" = 0 ] || note_ended_pieces
  e2e_stop_all
  rm -rf "$E2E_TMP"
}
# A failed test says which outside program had gone away under it.
note_ended_pieces() {
  local piece
  for piece in "${E2E_PIECES[@]}"; do
    kill -0 "${piece#*:}" 2>/dev/null \
      || echo "note: ${piece%:*} had ended: $(grep -v '^== try' "$E2E_TMP/${piece%:*}.log" | tail -3)" >&2
  done
  E2E_PIECES=()
}

# Ends every process the test started, its background jobs included: SIGTERM,
# then SIGKILL for one still there 5 s later, so that a test ends even when
# something under it hangs.
# Only processes still children of this shell are signalled: the pid of one
# that ended long ago may by now be another program's (pids wrap within
# minutes on a machine that builds while tests run).
e2e_stop_all() {
  local p deadline pids=() candidate
  for candidate in "${E2E_PIDS[@]}" $(jobs -p); do
    is_ours "$candidate" && pids+=("$candidate")
  done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  deadline=$((SECONDS + 5))
  for p in "${pids[@]}"; do
    while is_ours "$p" && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    if is_ours "$p"; then
      echo "note: $(ps -o args= -p "$p" 2>/dev/null) did not end on SIGTERM" >&2
      kill -KILL "$p" 2>/dev/null || true
    fi
  done
  wait 2>/dev/null || true
  # What the programs started on their own and left running (a job server
  # whose status server was killed) names the test's folder; what a session
  # bus started for the test (a settings daemon, the accessibility bus) has
  # it in its environment. Both end before the folder goes, so that none
  # writes there afterwards.
  pkill -f -- "$E2E_TMP/" 2>/dev/null || true
  pids=($(started_for_test))
  [ ${#pids[@]} = 0 ] || kill "${pids[@]}" 2>/dev/null || true
  for _ in $(seq 50); do
    pgrep -f -- "$E2E_TMP/" >/dev/null || [ -n "$(started_for_test)" ] || return 0
    sleep 0.1
  done
  pkill -KILL -f -- "$E2E_TMP/" 2>/dev/null || true
  pids=($(started_for_test))
  [ ${#pids[@]} = 0 ] || kill -KILL "${pids[@]}" 2>/dev/null || true
}
# Whether process $1 is a child of this shell that has not been waited for
# (an ended one that is not yet reaped counts: signalling it is harmless).
is_ours() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  [ "$2" = $$ ]
}
# Processes other than this shell whose environment points into the test's folder.
started_for_test() {
  local file pid
  for file in $(grep -lzF -- "=$E2E_TMP/" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ] || echo "$pid"
  done
}
trap e2e_cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The X clients the tests ask get 10 s each: one that never returns (import
# was seen hanging once, and xdotool's --sync waits for what may not come)
# must not hold a test past its own deadlines.
import() { timeout 10 import "$@"; }
xdotool() { timeout 10 xdotool "$@"; }
xwininfo() { timeout 10 xwininfo "$@"; }
xprop() { timeout 10 xprop "$@"; }

# start_piece NAME CHECK COMMAND...: runs COMMAND, an outside program, in the
# background (its output in $E2E_TMP/NAME.log) until CHECK (a command) holds,
# then asks again half a second later with the program still alive: a piece
# that went away meanwhile is started again from the start, three times at
# most, and one that cannot be had fails the test with a sentence naming it
# and what it printed. Sets `piece`, its process id.
start_piece() {
  local name=$1 check=$2 try log=$E2E_TMP/$1.log
  shift 2
  for try in 1 2 3; do
    echo "== try $try: $*" >>"$log"
    "$@" >>"$log" 2>&1 &
    piece=$!
    E2E_PIDS+=("$piece")
    if wait_for 20 piece_up "$piece" "$check" && sleep 0.5 && piece_up "$piece" "$check"; then
      E2E_PIECES+=("$name:$piece")
      return 0
    fi
    kill "$piece" 2>/dev/null || true
    wait "$piece" 2>/dev/null || true
  done
  fail "$name did not start and stay up: $(grep -v '^== try' "$log" | tail -3)"
}
piece_up() { kill -0 "$1" 2>/dev/null && $2 >/dev/null 2>&1; }

# Starts Xvfb on a free display of the given size and exports DISPLAY.
start_display() {
  private_x_sockets
  start_piece Xvfb "xvfb_answers $E2E_TMP/display" run_xvfb "$1" "$E2E_TMP/display"
  export DISPLAY=:$(tr -d '\n' <"$E2E_TMP/display")
}
# A test that runs in a network namespace of its own keeps its displays'
# socket files in its own mount namespace. An X server takes the first
# display whose sockets it can make; in another network namespace it sees
# none of the other servers' abstract sockets, so it would take over another
# display's socket file in the shared folder (and remove it at its end), and
# the programs that reach that display through the file (those of other
# network namespaces) could no longer connect.
# Asked of the test's own making (the printer tests' unshare, the machines'
# ip netns exec, each with a mount namespace of its own), not of pid 1,
# whose namespaces a sandbox may hide: then a test on the machine itself
# would mount over the machine's own socket folder.
private_x_sockets() {
  [ -n "${KV_PRINTER_NAMESPACE:-}" ] || [ -n "$(ip netns identify 2>/dev/null)" ] || return 0
  mountpoint -q /tmp/.X11-unix && return 0
  local machine_mounts
  machine_mounts=$(readlink /proc/1/ns/mnt 2>/dev/null) || machine_mounts=""
  [ "$(readlink /proc/self/ns/mnt)" != "$machine_mounts" ] \
    || fail "the test runs in a network namespace of its own but shares the machine's mounts: its X display would take over another's socket file"
  mkdir -p -m 1777 /tmp/.X11-unix
  mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix || fail "no tmpfs could be mounted over /tmp/.X11-unix in the test's namespace"
}
# Xvfb of size $1 on a free display, whose number it writes to file $2.
run_xvfb() { exec Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$2"; }
# The Xvfb that wrote its display's number to file $1 answers.
xvfb_answers() { [ -s "$1" ] && DISPLAY=:$(tr -d '\n' <"$1") timeout 10 xdpyinfo >/dev/null 2>&1; }

# The usual start of a test: the programs' folder ($1) as $bin, the
# artifacts folder ($2, made when missing) as $artifacts, private desktop
# data, and a 1024 x 768 display with the desktop $3 as $desktop: "bare" (no
# window manager; trayer is the notification area, the default) or
# "openbox" (openbox with the tint2 panel: a taskbar and a system tray).
begin_e2e() {
  bin=$1
  artifacts=${2:-$E2E_TMP/artifacts}
  desktop=${3:-bare}
  mkdir -p "$artifacts"
  export XDG_DATA_HOME=$E2E_TMP/data
  # What the test's session bus starts on demand (the accessibility bus)
  # keeps its sockets in this test's runtime folder; without it they would
  # go to the home folder, where two tests running at once would share them.
  if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    dbus-update-activation-environment XDG_RUNTIME_DIR || fail "the session bus did not take the runtime folder"
  fi
  start_display 1024x768
  case $desktop in
    bare) ;;
    openbox) start_window_manager ;;
    *) fail "unknown desktop '$desktop' (bare or openbox)" ;;
  esac
}

# openbox with its default configuration, and no session manager.
window_manager_runs() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
start_window_manager() {
  XDG_CONFIG_HOME=$E2E_TMP/config start_piece openbox window_manager_runs openbox --sm-disable
}

# The work area as "LEFT TOP RIGHT BOTTOM": the window manager's, else the
# whole screen.
work_area() {
  local area
  area=$(xprop -root _NET_WORKAREA 2>/dev/null \
    | awk -F' = ' 'NF > 1 {split($2, v, ", "); print v[1], v[2], v[1] + v[3], v[2] + v[4]}')
  echo "${area:-0 0 1024 768}"
}

# wait_for SECONDS COMMAND...: runs COMMAND until it succeeds or time runs out.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

# The X window ids whose name is exactly $1.
windows_named() { xdotool search --name "^$1\$" 2>/dev/null || true; }
has_window() { [ -n "$(windows_named "$1")" ]; }

# Process $1 (a child of this script) has ended.
has_ended() { ! kill -0 "$1" 2>/dev/null; }

# The place and size of window $1 as "X Y WIDTH HEIGHT".
window_geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
                                       /Width:/ {w = $2} /Height:/ {h = $2} END {print x, y, w, h}'
}
is_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
is_unmapped() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsUnMapped'; }

# Clicks button $2 (1 left, 3 right) at ($3, $4) inside window $1. Two
# presses of one button within the platform's double-click time (400 ms)
# make a double click, which opens no menu: clicks of one button are kept
# further apart, as a user's separate clicks are.
click_in() {
  local x y _ now pause
  read -r x y _ _ < <(window_geometry "$1")
  now=$(date +%s%3N)
  pause=$((${E2E_LAST_CLICK[$2]:-0} + 600 - now))
  if [ "$pause" -gt 0 ]; then sleep "$(printf '0.%03d' "$pause")"; fi
  xdotool mousemove $((x + $3)) $((y + $4)) click "$2"
  E2E_LAST_CLICK[$2]=$(date +%s%3N)
}
E2E_LAST_CLICK=()

# At least three colours in window $1, or in area $2 of it: it has been drawn.
drawn() {
  [ "$(import -window "$1" ${2:+-crop "$2" +repage} png:- 2>/dev/null | identify -format %k - 2>/dev/null)" -gt 2 ] \
    2>/dev/null
}

# Gives window $1 the keyboard and presses key $2 there.
press_in() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool key "$2"
}

# The desktop's notification area at the bottom: trayer at the right, or
# under openbox the tint2 panel, whose task buttons are red and which keeps
# its height out of the work area. Sets `panel`, the X window the tray icons
# sit in.
start_tray() {
  if [ "$desktop" = openbox ]; then
    start_tint2
    return
  fi
  # trayer now and then ends at its start on an X error (a window it asked
  # about went away meanwhile): start_piece tries again.
  start_piece trayer trayer_shown \
    trayer --edge bottom --align right --widthtype request --height 24 --transparent false
  panel=$(trayer_panel)
}
trayer_panel() { xdotool search --onlyvisible --name '^panel$' 2>/dev/null | head -1; }
trayer_shown() { local w; w=$(trayer_panel) && [ -n "$w" ] && is_viewable "$w"; }
shown_tint2() { xdotool search --onlyvisible --name '^tint2$' 2>/dev/null | head -1; }
work_area_leaves_panel() { [ "$(work_area | cut -d' ' -f4)" -lt 768 ]; }
start_tint2() {
  cat >"$E2E_TMP/tint2rc" <<'EOF'
# Background 1: the panel; 2: the task buttons.
rounded = 0
border_width = 0
background_color = #202020 100
border_color = #202020 100
rounded = 0
border_width = 0
background_color = #ff0000 100
border_color = #ff0000 100
panel_items = TS
panel_size = 100% 30
panel_position = bottom center horizontal
panel_layer = top
panel_background_id = 1
strut_policy = follow_size
panel_window_name = tint2
disable_transparency = 1
mouse_effects = 0
taskbar_mode = single_desktop
task_text = 1
task_icon = 1
task_maximum_size = 150 30
task_background_id = 2
task_active_background_id = 2
task_iconified_background_id = 2
systray_padding = 0 4 2
systray_icon_size = 22
EOF
  XDG_CONFIG_HOME=$E2E_TMP/config start_piece tint2 tint2_up tint2 -c "$E2E_TMP/tint2rc"
  panel=$(shown_tint2)
}
tint2_up() { [ -n "$(shown_tint2)" ] && work_area_leaves_panel; }
# Pixels of tint2's task button colour in its panel: none while the taskbar
# shows no task.
task_button_pixels() { import -window "$panel" txt:- 2>/dev/null | grep -c '#FF0000' || true; }
no_task_button() { [ "$(task_button_pixels)" = 0 ]; }
tray_icons() { xwininfo -tree -id "$panel" | grep -c '"kestravon-server"' || true; }
tray_icons_are() { [ "$(tray_icons)" = "$1" ]; }
# The X window of the status server's first tray icon.
tray_icon() { xwininfo -tree -id "$panel" | awk '/"kestravon-server"/ {print $1; exit}'; }

# ---- The programs (they need `bin`, the folder of the built programs) ----

# The value of field $1 in what `kestravon-ctl ARGS...` prints as
# "field: value" lines (the first such line).
ctl_field() {
  local field=$1
  shift
  "$bin/kestravon-ctl" "$@" 2>/dev/null | awk -v name="$field:" '$1 == name {print $2; exit}' || true
}

# This machine's job server in the foreground with the given options, in
# place of the one started before; sets `jobd`.
start_jobd() {
  if [ -n "${jobd:-}" ]; then
    kill "$jobd" 2>/dev/null || true
    wait "$jobd" 2>/dev/null || true
  fi
  "$bin/kestravon-jobd" --foreground "$@" 2>>"$E2E_TMP/jobd.err" &
  jobd=$!
  E2E_PIDS+=("$jobd")
  wait_for 10 "$bin/kestravon-ctl" server show || fail "the job server does not answer"
}

# The status window (its X window may be made anew when its stacking band
# changes, so callers look it up each time) and points inside it, frame
# included: the drag strip (top 13 pixels), the text panel, the buttons.
status_window() { windows_named 'Orvel Kestravon Server' | head -1; }
status_strip=(60 6)
status_body=(150 35)
status_minimise_button=(255 10)
status_close_button=(269 10)
# The status picture (client 29 x 28 at (2, 14)) is drawn only while logged in.
status_picture_drawn() { drawn "$(status_window)" 29x28+5+17; }

# The text panel inside the frame, without the status picture beside it:
# its fingerprint, and the picture it was taken from, which stays until the
# next one is taken and keep_text copies into the artifacts folder.
text_area=230x24+40+19
text_now() {
  import -window "$(status_window)" -crop "$text_area" +repage "png:$E2E_TMP/text.png" 2>/dev/null || true
  md5sum <"$E2E_TMP/text.png" | cut -d' ' -f1
}
keep_text() { cp "$E2E_TMP/text.png" "$artifacts/$1.png" 2>/dev/null || true; }
text_is() { [ "$(text_now)" = "$1" ]; }
text_is_not() { [ "$(text_now)" != "$1" ]; }
# The next text to stay for a second that is none of those given (their
# fingerprints); fails after 20 seconds. A text that lasts only as long as a
# repaint (the one between a refresh and the job monitor's first pass) is
# passed over. The panel is looked at every 0.2 s, so that a text shown for a
# few seconds (a notice) is seen to stay even on a loaded machine.
next_text() {
  local deadline=$((SECONDS + 20)) last='' since=0 now at
  while [ $SECONDS -lt $deadline ]; do
    now=$(text_now)
    at=$(date +%s%N)
    if [ "$now" != "$last" ]; then
      last=$now
      since=$at
    elif [ $((at - since)) -ge 1000000000 ] && [[ " $* " != *" $now "* ]]; then
      echo "$now"
      return 0
    fi
    sleep 0.2
  done
  return 1
}

# Starts the status server and waits until it is up, logged in and in the
# tray with the device attached; sets `server`.
start_status_server() {
  "$bin/kestravon-server" 2>>"$E2E_TMP/server.err" &
  server=$!
  E2E_PIDS+=("$server")
  wait_for 20 has_window 'Orvel Kestravon Server' || fail "the status window did not appear"
  wait_for 10 "$bin/kestravon-ctl" device show || fail "the device was not attached"
  wait_for 10 tray_icons_are 1 || fail "no tray icon (found $(tray_icons))"
  if has_window 'Kestravon Server'; then fail "a start-up failure was reported: $(cat "$E2E_TMP/server.err")"; fi
  wait_for 20 status_picture_drawn || fail "no status picture: the program did not log in: $(tail -3 "$E2E_TMP/server.err")"
}

# The open pop-up menu of the status server: a shown window of the program
# that places itself (override-redirect), as Qt's menus do, and is larger
# than a tray icon (which is one too).
popup_menu() {
  local w width _
  for w in $(xdotool search --onlyvisible --classname '^kestravon-server$' 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
    read -r _ _ width _ < <(window_geometry "$w")
    [ "${width:-0}" -gt 40 ] && { echo "$w"; return 0; }
  done
  return 1
}
no_popup_menu() { ! popup_menu >/dev/null; }

# Opening a menu sets `menu`; the mouse stays outside it, so no item is
# highlighted until a key is pressed.
open_window_menu() {
  click_in "$(status_window)" 3 "${status_body[@]}"
  wait_for 5 popup_menu || fail "no menu after a right click in the window"
  menu=$(popup_menu)
  wait_for 5 drawn "$menu" || fail "the menu was not drawn"
}
open_tray_menu() {
  click_in "$(tray_icon)" 3 11 11
  wait_for 5 popup_menu || fail "no menu after a right click on the tray icon"
  menu=$(popup_menu)
  wait_for 5 drawn "$menu" || fail "the tray menu was not drawn"
}
# Chooses the item of the open menu by its underlined letter.
choose() {
  xdotool key "$1"
  wait_for 5 no_popup_menu || fail "the menu stayed open after '$1'"
}
dismiss() {
  xdotool key Escape
  wait_for 5 no_popup_menu || fail "the menu stayed open after Escape"
}
