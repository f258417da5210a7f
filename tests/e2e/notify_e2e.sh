#!/usr/bin/env bash
# End to end with a test notification server on a private session bus (run
# under dbus-run-session) and no StatusNotifierItem host, so the tray icons
# go to trayer (XEmbed) as before: a new fax, a failed fax, the job server
# not answering and the device going away each give exactly one desktop
# notification, withdrawn when the condition ends; the new-fax notice's
# action starts the desktop manager as a click on the new-fax icon does, the
# failed-fax notice's the fax manager; the end of the session withdraws what
# stands; with the profile's key off nothing is notified.
source "$(dirname "$0")/lib.sh"
begin_e2e "$@"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run under dbus-run-session"

py=/usr/bin/python3
desk() { "$py" "$(dirname "$0")/desktop_bus.py" "$@"; }
ctl() { "$bin/kestravon-ctl" "$@" >/dev/null 2>&1; }
log=$E2E_TMP/desktop.log
: >"$log"
"$py" "$(dirname "$0")/desktop_bus.py" serve "$log" --no-watcher 2>"$E2E_TMP/desktop.err" &
E2E_PIDS+=($!)
wait_for 10 grep -q '"kind": "ready"' "$log" || fail "the test desktop did not start: $(cat "$E2E_TMP/desktop.err")"
start_tray

# The companion programs: each start leaves a line in started.log.
programs=$E2E_TMP/programs
mkdir -p "$programs"
for name in orlan98 telvox; do
  printf '#!/bin/sh\necho %s >>"%s/started.log"\n' "$name" "$E2E_TMP" >"$programs/$name"
  chmod +x "$programs/$name"
done
started() { grep -c "^$1\$" "$E2E_TMP/started.log" 2>/dev/null || true; }
started_is() { [ "$(started "$1")" = "$2" ]; }

ctl setup server || fail "kestravon-ctl setup server failed"
printf '\n[Common]\nRoot Directory=%s\n' "$programs" >>"$KESTRAVON_PROFILE"
start_jobd
start_status_server

# Notify calls whose summary is $1; the id of the last; the closes of id $1.
notices() { grep '"kind": "notify"' "$log" | grep -c "\"summary\": \"$1\"" || true; }
notices_are() { [ "$(notices "$1")" = "$2" ]; }
notice_id() {
  grep '"kind": "notify"' "$log" | grep "\"summary\": \"$1\"" | tail -1 | sed 's/.*"id": \([0-9]*\).*/\1/'
}
closed() { grep -q "\"id\": $1, \"kind\": \"close\"" "$log"; }
all_notices() { grep -c '"kind": "notify"' "$log" || true; }

sleep 2
[ "$(all_notices)" = 0 ] || fail "notices at start: $(grep notify "$log")"

# ---- A new fax: one notice while it waits, and its action ----
ctl inbox add || fail "kestravon-ctl inbox add"
wait_for 5 notices_are "New Fax Received." 1 || fail "no new-fax notice: $(cat "$log")"
grep '"summary": "New Fax Received."' "$log" | grep -q '"actions": \["default", "Open InBox"\]' \
  || fail "the new-fax notice has no InBox action: $(grep notify "$log")"
ctl inbox add || fail "kestravon-ctl inbox add (second)"
sleep 2
notices_are "New Fax Received." 1 || fail "a second fax stacked a notice: $(grep notify "$log")"
fax=$(notice_id "New Fax Received.")
desk invoke-action "$fax" default || fail "the action could not be invoked"
wait_for 5 started_is orlan98 1 || fail "the new-fax action did not start the desktop manager"
ctl inbox clear || fail "kestravon-ctl inbox clear"
wait_for 5 closed "$fax" || fail "the new-fax notice was not withdrawn"

# ---- A failed fax: one notice until it is examined, and its action ----
ctl failed add --name Offer || fail "kestravon-ctl failed add"
wait_for 5 notices_are "Failed Fax in Fax Spooling." 1 || fail "no failed-fax notice: $(cat "$log")"
failed=$(notice_id "Failed Fax in Fax Spooling.")
desk invoke-action "$failed" default || fail "the action could not be invoked"
wait_for 5 started_is telvox 1 || fail "the failed-fax action did not start the fax manager"
ctl failed examine-all || fail "kestravon-ctl failed examine-all"
wait_for 5 closed "$failed" || fail "the failed-fax notice was not withdrawn"
ctl failed clear || fail "kestravon-ctl failed clear"

# ---- The device goes away: one notice while it is away ----
ctl device detach || fail "kestravon-ctl device detach"
wait_for 5 notices_are "Device unavailable." 1 || fail "no device notice: $(cat "$log")"
sleep 2
notices_are "Device unavailable." 1 || fail "the device notice was repeated: $(grep notify "$log")"
gone=$(notice_id "Device unavailable.")
# The window's own hardware notice holds the status until it is closed.
wait_for 5 has_window 'Kestravon Initialization' || fail "no hardware notice after the device went away"
press_in "$(windows_named 'Kestravon Initialization' | head -1)" Return
ctl device attach || fail "kestravon-ctl device attach"
wait_for 10 closed "$gone" || fail "the device notice was not withdrawn"

# ---- The job server stops answering, and comes back ----
kill -STOP "$jobd"
wait_for 5 notices_are "The job server is not responding." 1 || { kill -CONT "$jobd"; fail "no notice: $(cat "$log")"; }
kill -CONT "$jobd"
away=$(notice_id "The job server is not responding.")
wait_for 10 closed "$away" || fail "the job server's notice was not withdrawn"
[ "$(all_notices)" = 4 ] || fail "more notices than events: $(grep notify "$log")"

# ---- The end of the session withdraws the notice that stands ----
ctl inbox add || fail "kestravon-ctl inbox add (before the end)"
wait_for 5 notices_are "New Fax Received." 2 || fail "no new-fax notice before the end: $(cat "$log")"
fax=$(notice_id "New Fax Received.")
kill -TERM "$server"
wait_for 15 has_ended "$server" || fail "the program did not end on SIGTERM"
closed "$fax" || fail "the new-fax notice outlived the program"

# ---- With the key off: nothing ----
printf '\n[Notifications]\nDesktop Notifications=0\n' >>"$KESTRAVON_PROFILE"
start_status_server
wait_for 10 tray_icons_are 2 || fail "no new-fax icon with notices off"
sleep 1
[ "$(all_notices)" = 5 ] || fail "a notice with the profile's key off: $(grep notify "$log")"
echo "PASS"
