#!/usr/bin/env bash
# A client machine's desktop beside two server machines, played by network
# namespaces (machines.sh): in "server", two job servers (office-a and
# office-b, each on an address of its own) serve their devices over TLS; in
# "client", under Xvfb with trayer and a session bus, the status server logs
# in to office-a by name. Read as a screen reader reads it (AT-SPI), its
# window shows office-a's print job page by page and its received fax, whose
# InBox icon comes. "Connect To Device" moves it to office-b, whose job it
# then shows, and back. office-a's job server killed in the middle of a job:
# the job is no longer shown, and once it serves again (its device attached
# again) the window shows office-a as it is. Its close asks nothing: with another application on
# office-a the wait box comes; when the application goes the program ends,
# leaving office-a's shutdown state as it was (it is the server machine's),
# no session of its own, and the server machine's device attached. Started again with a wrong
# secret, it shows message 50 and its log says why.
# Usage: remote_desktop_e2e.sh BIN_DIR [ARTIFACTS_DIR]. Skipped (77) with a
# sentence where no namespaces can be made.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
secret="office secret"

# ---- The server machine: two job servers with a device each ----
if [ "${1:-}" != --client-machine ]; then
  bin=$1
  artifacts=${2:-}
  fail() { echo "FAIL: $*" >&2; exit 1; }
  source "$here/machines.sh"
  tmp=$(mktemp -d /tmp/kv-remote-desktop.XXXXXX)
  jobds=()
  cleanup() {
    # Only those still this shell's children: an ended one's pid may be another program's by now.
    for p in "${jobds[@]}"; do
      if [ "$(ps -o ppid= -p "$p" 2>/dev/null | tr -d ' ')" = $$ ]; then kill "$p" 2>/dev/null || true; fi
    done
    wait 2>/dev/null || true
    remove_machines
    rm -rf "$tmp"
  }
  trap cleanup EXIT
  make_machines office-a=10.203.0.1 office-b=10.203.0.3

  # serve NAME ADDRESS: a job server with the user's secret and its device.
  serve() {
    local dir=$tmp/$1 log
    mkdir -m 700 -p "$dir/run"
    log=$dir/jobd.log
    on_server() { ip netns exec "$server" env KESTRAVON_PROFILE="$dir/kestravon.ini" "$@"; }
    on_server "$bin/kestravon-ctl" setup server >/dev/null || fail "setup server failed on $1"
    printf '%s\n' "$secret" | on_server "$bin/kestravon-jobd" --db "$dir/jobd.db" --set-secret "$(id -un)" 2>/dev/null \
      || fail "the secret could not be stored on $1"
    on_server "$bin/kestravon-jobd" --db "$dir/jobd.db" --fingerprint >"$dir/fingerprint"
    # ip netns exec and env replace themselves with the daemon: $! is its pid.
    ip netns exec "$server" env KESTRAVON_PROFILE="$dir/kestravon.ini" "$bin/kestravon-jobd" --foreground \
      --socket "$dir/run/jobd.sock" --db "$dir/jobd.db" --listen "$2:7010" 2>"$log" &
    jobds+=("$!")
    echo "$!" >"$dir/jobd.pid"
    local i
    for i in $(seq 100); do
      grep -q "also serving $2:7010" "$log" 2>/dev/null && break
      [ "$i" -lt 100 ] || fail "the job server of $1 does not serve $2:7010: $(tail -3 "$log")"
      sleep 0.1
    done
    on_server "$bin/kestravon-ctl" device attach --socket "$dir/run/jobd.sock" >/dev/null \
      || fail "the device of $1 was not attached"
  }
  serve office-a 10.203.0.1
  serve office-b 10.203.0.3

  ip netns exec "$client" env KV_SERVER_NS="$server" KV_SERVERS="$tmp" KESTRAVON_JOBD_SECRET="$secret" \
    dbus-run-session -- "$here/$(basename "$0")" --client-machine "$bin" "$artifacts"
  exit
fi

# ---- The client machine ----
shift
source "$here/lib.sh"
begin_e2e "$@"
# A failure shows what the status server said last.
fail() {
  echo "FAIL: $*" >&2
  if [ -s "$E2E_TMP/server.err" ]; then tail -5 "$E2E_TMP/server.err" >&2; fi
  exit 1
}
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
probe() { /usr/bin/python3 "$here/a11y_probe.py" "$@"; }
ctl() { "$bin/kestravon-ctl" "$@" >/dev/null 2>&1; }
# What the server machine sees of job server $1 (office-a or office-b), through its own socket.
on_server() {
  local name=$1
  shift
  ip netns exec "$KV_SERVER_NS" env KESTRAVON_PROFILE="$KV_SERVERS/$name/kestravon.ini" \
    "$bin/kestravon-ctl" "$@" --socket "$KV_SERVERS/$name/run/jobd.sock"
}
server_field() {
  local name=$1 field=$2
  shift 2
  on_server "$name" "$@" 2>/dev/null | awk -v name="$field:" '$1 == name {print $2; exit}' || true
}
# The status server's own session on $1 beside the query's.
status_server_on() { [ "$(server_field "$1" sessions server show)" = 2 ]; }
alone_on() { [ "$(server_field "$1" sessions server show)" = 1 ]; }
described() { [ "$(probe description 2>/dev/null)" = "$1" ]; }
described_like() { [[ "$(probe description 2>/dev/null)" == $1 ]]; }

start_tray
ctl setup client --connection office-a,Kestravon,tcp:office-a:7010 \
  --connection office-b,Kestravon,tcp:office-b:7010 --default-server office-a || fail "setup client failed"
for name in office-a office-b; do
  ctl server trust "$name" --fingerprint "$(cat "$KV_SERVERS/$name/fingerprint")" || fail "server trust $name failed"
done
start_status_server
wait_for 10 probe name || fail "the status window is not on the accessibility bus: $(probe name 2>&1)"
status_server_on office-a || fail "the status server has no session on office-a: $(on_server office-a server show)"
alone_on office-b || fail "the status server has a session on office-b: $(on_server office-b server show)"
wait_for 10 described 'Idle...  ' || fail "the window does not show idle: '$(probe description)'"

# ---- office-a's device, played on the server machine ----
on_server office-a job print --name Remote --pages 5 --interval-ms 3000 --detach >/dev/null \
  || fail "the print job on office-a did not start"
wait_for 20 described 'Printing... Remote\nPage 2 of 5' \
  || fail "page 2 of office-a's job is not shown: '$(probe description)'"
text_now >/dev/null
keep_text remote-page-2
wait_for 30 described 'Idle...  ' || fail "the window did not come back to idle: '$(probe description)'"

on_server office-a job fax-receive --name Incoming --pages 1 --interval-ms 3000 --detach >/dev/null \
  || fail "the fax receive on office-a did not start"
wait_for 20 described_like 'Receiving...*' || fail "office-a's fax is not shown: '$(probe description)'"
text_now >/dev/null
keep_text remote-receiving
on_server office-a inbox add >/dev/null || fail "the fax could not be put in office-a's InBox"
wait_for 10 tray_icons_are 2 || fail "no InBox icon for office-a's fax (icons: $(tray_icons))"
new_faxes='New fax(es) received in InBox...'
wait_for 30 described "$new_faxes" || fail "the window does not tell of the new fax: '$(probe description)'"

# ---- Connect To Device: to office-b, and back ----
select_box() { windows_named 'Select Job Server' | head -1; }
has_select_box() { [ -n "$(select_box)" ]; }
no_select_box() { [ -z "$(select_box)" ]; }
# connect_to FROM TO KEY: opens the server selection from the window's menu,
# where FROM, the server in use, is marked, moves the mark to TO with KEY and
# presses OK.
marked() { [[ "$(probe texts 'Select Job Server' 2>/dev/null)" == *"> $1 (Kestravon)"* ]]; }
connect_to() {
  open_window_menu
  choose d
  wait_for 10 has_select_box || fail "Connect To Device opened no server selection"
  wait_for 5 drawn "$(select_box)" || fail "the server selection was not drawn"
  wait_for 5 marked "$1" || fail "the selection does not mark $1: $(probe texts 'Select Job Server' 2>&1)"
  press_in "$(select_box)" "$3"
  wait_for 5 marked "$2" || fail "$3 did not mark $2: $(probe texts 'Select Job Server' 2>&1)"
  press_in "$(select_box)" Return
  wait_for 5 no_select_box || fail "the server selection stayed open"
}
connect_to office-a office-b alt+n
wait_for 15 status_server_on office-b || fail "the status server did not log in to office-b"
wait_for 10 alone_on office-a || fail "the status server kept its session on office-a"
wait_for 10 tray_icons_are 1 || fail "office-a's InBox icon stayed on office-b (icons: $(tray_icons))"
wait_for 10 described 'Idle...  ' || fail "office-b's idle device is not shown: '$(probe description)'"
on_server office-b job print --name Beside --pages 3 --interval-ms 3000 --detach >/dev/null \
  || fail "the print job on office-b did not start"
wait_for 20 described 'Printing... Beside\nPage 2 of 3' \
  || fail "office-b's job is not shown after the move: '$(probe description)'"
wait_for 30 described 'Idle...  ' || fail "the window did not come back to idle on office-b: '$(probe description)'"

connect_to office-b office-a alt+p
wait_for 15 status_server_on office-a || fail "the status server did not log in to office-a again"
wait_for 10 alone_on office-b || fail "the status server kept its session on office-b"
wait_for 10 tray_icons_are 2 || fail "office-a's InBox icon did not come back (icons: $(tray_icons))"
wait_for 10 described "$new_faxes" || fail "office-a's new fax is not told again: '$(probe description)'"

# ---- office-a's job server killed in the middle of a job, and started again ----
# The job's player dies with its connection, and a job server's start holds
# no job of its last run: what the window shows afterwards is office-a's
# InBox, never the dead job. The times are printed; the deadlines only bound
# a loaded machine.
on_server office-a job print --name Doomed --pages 30 --interval-ms 3000 --detach >/dev/null \
  || fail "the print job on office-a did not start"
shows_doomed() { described_like 'Printing... Doomed*'; }
no_doomed() { ! shows_doomed; }
wait_for 20 shows_doomed || fail "office-a's job is not shown: '$(probe description)'"
kill -KILL "$(cat "$KV_SERVERS/office-a/jobd.pid")"
killed=$(date +%s%N)
wait_for 10 no_doomed || fail "office-a's job is still shown 10 s after its job server died"
echo "office-a's job server killed -> its job no longer shown: $((($(date +%s%N) - killed) / 1000000)) ms"
ip netns exec "$KV_SERVER_NS" env KESTRAVON_PROFILE="$KV_SERVERS/office-a/kestravon.ini" "$bin/kestravon-jobd" \
  --foreground --socket "$KV_SERVERS/office-a/run/jobd.sock" --db "$KV_SERVERS/office-a/jobd.db" \
  --listen 10.203.0.1:7010 2>>"$E2E_TMP/office-a.log" &
E2E_PIDS+=("$!")
office_a_serves() { on_server office-a server show; }
wait_for 10 office_a_serves || fail "office-a's job server did not come back: $(tail -3 "$E2E_TMP/office-a.log")"
back=$(date +%s%N)
on_server office-a device attach >/dev/null || fail "office-a's device could not be attached again"
wait_for 20 described "$new_faxes" || fail "the window does not show office-a as it is: '$(probe description)'"
echo "office-a serving again -> its InBox shown: $((($(date +%s%N) - back) / 1000000)) ms"
wait_for 15 status_server_on office-a || fail "the status server did not log in to office-a again"
shows_doomed && fail "the dead job is shown again"

# ---- The close of a client machine: no question, office-a's state untouched ----
state_before=$(server_field office-a value server get 6008)
"$bin/kestravon-ctl" app hold --server office-a >>"$E2E_TMP/hold.out" 2>&1 &
hold=$!
E2E_PIDS+=("$hold")
applications_on_a() { [ "$(server_field office-a connectedApplications server show)" = 1 ]; }
wait_for 10 applications_on_a || fail "the held application is not connected to office-a"
click_in "$(status_window)" 1 "${status_close_button[@]}"
wait_for 10 has_window 'Kestravon Server' || fail "no wait box after the close"
[ "$(server_field office-a value server get 6008)" = "$state_before" ] \
  || fail "the client machine's close wrote office-a's shutdown state"
wait_for 5 drawn "$(windows_named 'Kestravon Server' | head -1)" || fail "the wait box was not drawn"
import -window root "$artifacts/client-close-wait-box.png"
wait_for 5 tray_icons_are 0 || fail "the tray icons stayed after the close"
kill "$hold"
wait "$hold" 2>/dev/null || true
wait_for 15 has_ended "$server" || fail "the program did not end after the application left"
wait "$server" || fail "the program ended with an error: $(tail -3 "$E2E_TMP/server.err")"
[ "$(server_field office-a value server get 6008)" = "$state_before" ] \
  || fail "the client machine's shutdown wrote office-a's shutdown state"
wait_for 5 alone_on office-a || fail "a session of the status server is left on office-a"
on_server office-a device show >/dev/null 2>&1 || fail "the client machine's close took office-a's device away"
# ---- A refused login: message 50 on the screen, and why in the log ----
KESTRAVON_JOBD_SECRET="not the secret" "$bin/kestravon-server" 2>"$E2E_TMP/refused.err" &
refused=$!
E2E_PIDS+=("$refused")
wait_for 20 has_window 'Kestravon Server' || fail "no message 50 for a refused login"
press_in "$(windows_named 'Kestravon Server' | head -1)" Return
wait_for 15 has_ended "$refused" || fail "the program did not close after message 50"
grep -qF "the job server at tcp:office-a:7010 cannot be used: it refused this user's secret (AUTH_FAILED)" \
  "$E2E_TMP/refused.err" || fail "the refusal is not explained: $(cat "$E2E_TMP/refused.err")"
echo "PASS: the client machine showed office-a's job and fax, moved to office-b and back, and closed in order"
