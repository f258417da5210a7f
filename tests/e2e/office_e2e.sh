#!/usr/bin/env bash
# An office on one job server, played by three network namespaces
# (machines.sh): the server machine, whose status server starts the job
# server that shares the device over TLS, and two client machines, each with
# its status server. Each desktop has its own Xvfb display, session bus and
# runtime folder, and is read as a screen reader reads it (AT-SPI).
#
# A print job with paper out shows on all three. The second client's close
# (Alt+F4) asks nothing, waits while an application holds the job server and
# ends when it leaves, leaving the shutdown state, the device and its paper
# out to the others, which still show them. The server machine's Alt+F4
# still asks; "Shutdown immediately" there, with an application connected,
# ends it and its job server, and the remaining client says the job server
# does not answer until the server machine's status server starts again.
# Then the client and the server machine close in turn. Every program ends
# with status 0.
# Usage: office_e2e.sh BIN_DIR [ARTIFACTS_DIR]. Skipped (77) with a sentence
# where no namespaces can be made.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
source "$here/machines.sh"
bin=$1
artifacts=${2:-$E2E_TMP/artifacts}
mkdir -p "$artifacts"
secret="office secret"
buses=()
office_cleanup() {
  for p in "${E2E_PIDS[@]}"; do
    if is_ours "$p"; then kill "$p" 2>/dev/null || true; fi
  done
  # The buses forked away from this shell; each names its desktop's folder.
  for p in "${buses[@]}"; do
    if grep -qF -- "$E2E_TMP/" "/proc/$p/cmdline" 2>/dev/null; then kill "$p" 2>/dev/null || true; fi
  done
  wait 2>/dev/null || true
  remove_machines
  e2e_cleanup
}
trap office_cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  local d
  for d in s c1 c2; do
    if [ -s "$E2E_TMP/$d/server.err" ]; then
      echo "-- $d:" >&2
      tail -5 "$E2E_TMP/$d/server.err" >&2
      cp "$E2E_TMP/$d/server.err" "$artifacts/$d-server.err" 2>/dev/null || true
    fi
  done
  exit 1
}

make_machines office=10.203.0.1
add_client_machine second 1 office
declare -A netns=([s]=$server [c1]=$client [c2]=$second) display=() pid=()

# desk D COMMAND...: runs COMMAND on desktop D (s, c1 or c2): in its
# machine's namespace, with its profile, runtime folder, session bus and
# display. A command to run in the background is started from `on_desk`
# (desk_command D sets it), so that $! is its own pid.
desk_command() {
  on_desk=(ip netns exec "${netns[$1]}" env DISPLAY="${display[$1]}" XDG_RUNTIME_DIR="$E2E_TMP/$1/run"
    KESTRAVON_PROFILE="$E2E_TMP/$1/kestravon.ini" XDG_DATA_HOME="$E2E_TMP/$1/data"
    DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_TMP/$1/bus" KESTRAVON_JOBD_SECRET="$secret"
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
}
desk() {
  desk_command "$1"
  shift
  "${on_desk[@]}" "$@"
}
# on_x D FUNCTION...: runs one of lib.sh's X helpers on desktop D's display.
on_x() (
  export DISPLAY=${display[$1]}
  shift
  "$@"
)
probe() {
  local d=$1
  shift
  desk "$d" /usr/bin/python3 "$here/a11y_probe.py" "$@"
}
described() { [ "$(probe "$1" description 2>/dev/null)" = "$2" ]; }
ctl() { desk "$1" "$bin/kestravon-ctl" "${@:2}"; }
field() { ctl "$1" "${@:3}" 2>/dev/null | awk -v name="$2:" '$1 == name {print $2; exit}' || true; }
shutdown_state() { field s value server get 6008; }

# A desktop: its folders, an Xvfb display, and a session bus in its
# machine's namespace whose accessibility bus keeps to its runtime folder.
make_desktop() {
  local d=$1 fd_file=$E2E_TMP/$1/display bus
  mkdir -p "$E2E_TMP/$d/data"
  mkdir -m 700 "$E2E_TMP/$d/run"
  start_piece "Xvfb-$d" "xvfb_answers $fd_file" run_xvfb 1024x768 "$fd_file"
  display[$d]=:$(tr -d '\n' <"$fd_file")
  bus=$(desk "$d" dbus-daemon --session --address="unix:path=$E2E_TMP/$d/bus" --fork --print-pid) \
    || fail "no session bus for $d"
  buses+=("$bus")
  desk "$d" dbus-update-activation-environment XDG_RUNTIME_DIR DISPLAY || fail "$d's session bus took no environment"
}

# Starts desktop D's status server (pid in pid[D]) and waits until its
# window is read as $2 ('*': as anything).
start_status_server_on() {
  desk_command "$1"
  "${on_desk[@]}" "$bin/kestravon-server" 2>>"$E2E_TMP/$1/server.err" &
  pid[$1]=$!
  E2E_PIDS+=("$!")
  wait_for 20 probe "$1" name || fail "the status window of $1 is not on its accessibility bus"
  [ "$2" = '*' ] || wait_for 20 described "$1" "$2" || fail "$1 does not show '$2': '$(probe "$1" description)'"
}
# Desktop D's program ends by itself with status 0.
ends_with_0() {
  wait_for 20 has_ended "${pid[$1]}" || fail "the program of $1 did not end: $(ctl s server show 2>&1)"
  wait "${pid[$1]}" || fail "the program of $1 ended with status $?"
}
alt_f4() { on_x "$1" press_in "$(on_x "$1" status_window)" alt+F4; }
box() { on_x "$1" windows_named 'Kestravon Server' | head -1; }
has_box() { [ -n "$(box "$1")" ]; }
box_reads() { grep -qxF "$2" <<<"$(probe "$1" texts 'Kestravon Server' 2>/dev/null)"; }
hold_application() {
  desk_command "$1"
  "${on_desk[@]}" "$bin/kestravon-ctl" app hold >>"$E2E_TMP/hold.out" 2>&1 &
  hold=$!
  E2E_PIDS+=("$hold")
  wait_for 10 applications_are 1 || fail "the application held from $1 is not connected"
}
applications_are() { [ "$(field s connectedApplications server show)" = "$1" ]; }

idle='Idle...  '
paper_out='Attention:  Printer is out of paper.\nPlease add paper and press RESUME button.'
not_responding='Warning:  The job server is not responding.\nTrying to reconnect...'
ask_alone='This operation will shutdown Kestravon system.\nAre you sure you want to close Kestravon Server?'
ask_apps='An application is currently using the Kestravon system.\nAre you sure you want to close Kestravon Server?'

# ---- The office opens: the server machine first, then its two clients ----
for d in s c1 c2; do make_desktop "$d"; done
ctl s setup server --share >/dev/null || fail "setup server failed"
printf '%s\n' "$secret" | desk s "$bin/kestravon-jobd" --set-secret "$(id -un)" 2>/dev/null \
  || fail "the secret could not be stored"
fingerprint=$(desk s "$bin/kestravon-jobd" --fingerprint) || fail "no fingerprint"
start_status_server_on s "$idle"
for d in c1 c2; do
  ctl "$d" setup client --default-server office:7010 >/dev/null || fail "setup client failed on $d"
  ctl "$d" server trust office --fingerprint "$fingerprint" >/dev/null || fail "server trust failed on $d"
  start_status_server_on "$d" "$idle"
done
# Three status servers, the server machine's device driver (it holds the
# session that attached the device) and this look itself.
[ "$(field s sessions server show)" = 5 ] || fail "not three status servers on the job server: $(ctl s server show)"

# ---- A print job runs into paper out: all three show it ----
desk_command s
"${on_desk[@]}" "$bin/kestravon-ctl" job print --name Office --pages 3 --interval-ms 600000 >/dev/null 2>&1 &
E2E_PIDS+=("$!")
ctl s device bits 1036 --set 0x40 >/dev/null || fail "paper out could not be set"
for d in s c1 c2; do
  wait_for 20 described "$d" "$paper_out" || fail "$d does not show paper out: '$(probe "$d" description)'"
done
on_x c1 import -window root "$artifacts/client-paper-out.png"

# ---- The second client closes while an application holds the job server ----
sessions=$(field s sessions server show)
hold_application c2
alt_f4 c2
wait_for 10 has_box c2 || fail "no wait box on c2 after its Alt+F4"
box_reads c2 "$ask_apps" && fail "the client machine's close asked a question"
[ "$(shutdown_state)" = 0 ] || fail "the client machine's close wrote the shutdown state $(shutdown_state)"
kill "$hold"
wait "$hold" 2>/dev/null || true
ends_with_0 c2
[ "$(shutdown_state)" = 0 ] || fail "the client machine's shutdown wrote the shutdown state $(shutdown_state)"
for d in s c1; do
  described "$d" "$paper_out" || fail "$d no longer shows paper out after c2 closed: '$(probe "$d" description)'"
done
has_ended "${pid[s]}" && fail "the server machine's program ended with the client's close"
[ "$(field s sessions server show)" = $((sessions - 1)) ] || fail "c2's session stayed: $(ctl s server show)"

# ---- The server machine's Alt+F4 asks; "Shutdown immediately" ----
hold_application c1
alt_f4 s
wait_for 10 has_box s || fail "the server machine's Alt+F4 did not ask"
wait_for 5 box_reads s "$ask_apps" || fail "the question reads: $(probe s texts 'Kestravon Server' 2>&1)"
[ "$(shutdown_state)" = 1 ] || fail "the shutdown state is not 1 while the question is open"
answer_yes_on_s() { on_x s press_in "$(box s)" y; }
answer_yes_on_s
wait_box_open() { box_reads s 'Shutdown immediately'; }
wait_for 10 wait_box_open || fail "no wait box with its button after Yes: $(probe s texts 'Kestravon Server' 2>&1)"
[ "$(shutdown_state)" = 2 ] || fail "the shutdown state is not 2 while the server machine waits"
described c1 "$paper_out" || fail "c1 lost paper out while the server machine waits: '$(probe c1 description)'"
on_x s import -window root "$artifacts/server-wait-box.png"
read -r _ _ box_width box_height < <(on_x s window_geometry "$(box s)")
on_x s click_in "$(box s)" 1 $((box_width / 2)) $((box_height - 28))  # the button, centred at the bottom
ends_with_0 s
wait_for 15 described c1 "$not_responding" \
  || fail "c1 does not say the job server is gone: '$(probe c1 description)'"
has_ended "${pid[c1]}" && fail "the client machine's program ended with the server machine"

# ---- The server machine starts again; the client comes back by itself ----
# What the job server kept of the device while it was down is not this
# test's matter: the client shows what the server machine shows.
start_status_server_on s '*'
shows_as_server() {
  local text
  text=$(probe c1 description 2>/dev/null) && [ "$text" != "$not_responding" ] \
    && [ "$text" = "$(probe s description 2>/dev/null)" ]
}
wait_for 30 shows_as_server || fail "c1 did not come back with the job server: '$(probe c1 description)'"
[ "$(shutdown_state)" = 0 ] || fail "the server machine's new run left the shutdown state at $(shutdown_state)"

# ---- The client closes, then the server machine, which asks ----
alt_f4 c1
ends_with_0 c1
[ "$(shutdown_state)" = 0 ] || fail "the client's close wrote the shutdown state $(shutdown_state)"
alt_f4 s
wait_for 10 has_box s || fail "the server machine's last Alt+F4 did not ask"
wait_for 5 box_reads s "$ask_alone" || fail "the last question reads: $(probe s texts 'Kestravon Server' 2>&1)"
answer_yes_on_s
ends_with_0 s
echo "PASS: three desktops on one job server showed paper out, closed and opened again in turn"
