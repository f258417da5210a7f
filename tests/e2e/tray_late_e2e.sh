#!/usr/bin/env bash
# End to end: the notification area comes after the program and goes away
# and comes back while it runs, as at login when the program starts with the
# panel, and when the panel restarts. A test watcher and host on a private
# session bus (run under dbus-run-session) stand for the panel's
# StatusNotifierItem side, trayer for its XEmbed tray. At each step every
# tray icon of the program is shown exactly once: as an item while a host is
# registered, else docked in the XEmbed tray.
source "$(dirname "$0")/lib.sh"
begin_e2e "$@"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run under dbus-run-session"

py=/usr/bin/python3
desk() { "$py" "$(dirname "$0")/desktop_bus.py" "$@"; }
ctl() { "$bin/kestravon-ctl" "$@" >/dev/null 2>&1; }
log=$E2E_TMP/desktop.log
: >"$log"
desktops_ready() { [ "$(grep -c '"kind": "ready"' "$log")" = "$1" ]; }
# start_desktop N [serve options]: the N-th test desktop of this run.
start_desktop() {
  local n=$1
  shift
  "$py" "$(dirname "$0")/desktop_bus.py" serve "$log" "$@" 2>>"$E2E_TMP/desktop.err" &
  desktop_pid=$!
  E2E_PIDS+=("$desktop_pid")
  wait_for 10 desktops_ready "$n" || fail "the test desktop did not start: $(cat "$E2E_TMP/desktop.err")"
}
stop_desktop() {
  kill "$desktop_pid"
  wait "$desktop_pid" 2>/dev/null || true
  echo '{"kind": "stopped"}' >>"$log"
}
# The item registrations the running watcher got, one service a line.
items_now() { "$py" -c 'import json,sys
items = []
for line in open(sys.argv[1]):
    e = json.loads(line)
    if e["kind"] in ("ready", "stopped"): items = []
    if e["kind"] == "item": items.append(e["service"])
print("\n".join(items))' "$log" | sed '/^$/d'; }
items_now_are() { [ "$(items_now | wc -l)" = "$1" ]; }
# $1 icons docked in the XEmbed tray and $2 items with the watcher, and
# still so a second later (an icon shown twice would show up meanwhile).
shown_as() { tray_icons_are "$1" && items_now_are "$2"; }
settles_as() {
  wait_for 10 shown_as "$1" "$2" && sleep 1 && shown_as "$1" "$2" \
    || fail "$3: $(tray_icons) XEmbed icons and $(items_now | wc -l) items, not $1 and $2"
}

ctl setup server || fail "kestravon-ctl setup server failed"
start_jobd

# ---- At login the program comes first: no tray of any kind yet ----
"$bin/kestravon-server" 2>>"$E2E_TMP/server.err" &
E2E_PIDS+=($!)
wait_for 20 has_window 'Orvel Kestravon Server' || fail "the status window did not appear"
wait_for 10 status_picture_drawn || fail "no status picture: the program did not log in"

# ---- An XEmbed tray comes later: the icon docks there ----
start_tray
settles_as 1 0 "a late XEmbed tray"

# ---- The panel's watcher comes without a host: the item waits with it ----
start_desktop 1 --no-host
settles_as 1 1 "a watcher without a host"
main=$(items_now)

# ---- Its host registers: the item shows, the XEmbed icon goes ----
desk register-host || fail "the host could not register"
settles_as 0 1 "a host that registered after its watcher"
ctl inbox add --name Invoice || fail "kestravon-ctl inbox add"
settles_as 0 2 "a second icon beside a host"

# ---- The panel goes away: both icons dock in the XEmbed tray ----
stop_desktop
settles_as 2 0 "the watcher gone"

# ---- The XEmbed tray restarts: they dock in the new one ----
kill "$piece"
wait "$piece" 2>/dev/null || true
start_tray
settles_as 2 0 "a restarted XEmbed tray"

# ---- The panel comes back with its host: items again, each told anew ----
start_desktop 2
settles_as 0 2 "a restarted panel"
items_now | grep -qx "$main" || fail "the main item was not registered anew: $(items_now)"
echo "PASS"
