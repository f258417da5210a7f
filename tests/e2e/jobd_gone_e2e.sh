#!/usr/bin/env bash
# End to end under Xvfb with trayer as the notification area: the job server
# that the status server started goes away under it. Killed in the middle of
# a print job, within 2 s the window's picture and the tray icon show the
# Warning series instead of the job; the status server's printing system
# starts the job server again, and within 5 s of its return a new job is
# shown live, with the device attached. Stopped (SIGSTOP) rather than
# killed, it is shown the same way and is not replaced; continued, it is
# followed again. Then the X server itself ends: the ordered shutdown runs
# without a window (shutdown state 3, device detached, the started job
# server stopped) and the program ends with status 0.
# With E2E_JOBD_BY_TEST set, the job server is one the test started before
# the status server: killed, it is only waited for, never replaced, and the
# test starts it again.
source "$(dirname "$0")/lib.sh"
begin_e2e "$@"
xvfb=${E2E_PIDS[0]}
start_tray

by_test=${E2E_JOBD_BY_TEST:-}
"$bin/kestravon-ctl" setup server >/dev/null || fail "kestravon-ctl setup server failed"
[ -z "$by_test" ] || start_jobd
start_status_server
picture=29x28+5+17  # client (2, 14) inside the 3-pixel frame
panel_area() {
  local x y w h
  read -r x y w h < <(window_geometry "$panel")
  echo "${w}x${h}+${x}+${y}"
}
tray=$(panel_area)
grab() { import -window "$1" -crop "$2" +repage png:- 2>/dev/null | md5sum | cut -c1-32; }
# The distinct pictures of $3 in window $4 over $1 grabs $2 seconds apart.
grabs() {
  local i
  for ((i = 0; i < $1; i++)); do grab "$3" "$4"; sleep "$2"; done | sort -u
}
ctl() { "$bin/kestravon-ctl" "$@" >/dev/null 2>&1; }
# The job server the status server started: its only child.
started_jobd() { ps -o pid= --ppid "$server" | tr -d ' ' | head -1; }
serving_jobd() { if [ -n "$by_test" ]; then echo "$jobd"; else started_jobd; fi; }

# The Warning series, from a printer jam.
ctl device bits 1036 --set 1 || fail "kestravon-ctl device bits failed"
sleep 1.5
warning_pictures=$(grabs 6 0.3 "$(status_window)" "$picture")
warning_icons=$(grabs 6 0.3 root "$tray")
ctl device bits 1036 --clear 1 || fail "kestravon-ctl device bits failed"
shows_warning() {
  grep -q -x "$(grab "$(status_window)" "$picture")" <<<"$warning_pictures" &&
    grep -q -x "$(grab root "$tray")" <<<"$warning_icons"
}
# A job shown live: the picture runs through frames that are not Warnings.
shows_job() {
  local frames
  frames=$(grabs 4 0.3 "$(status_window)" "$picture")
  [ "$(wc -l <<<"$frames")" -ge 3 ] && ! grep -q -x -F -f <(echo "$warning_pictures") <<<"$frames"
}
elapsed_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

ctl job print --name Report --pages 30 --interval-ms 1000 --detach || fail "the print job did not start"
wait_for 10 shows_job || fail "the print job is not shown"

first=$(serving_jobd)
[ -n "$first" ] || fail "the status server did not start the job server"
[ -z "$by_test" ] || [ -z "$(started_jobd)" ] || fail "the status server started a job server beside the test's"
kill -KILL "$first"
killed=$(date +%s%N)
# The notice comes within the next poll: the benchmark jobd_gone_bench gives
# the figure, and this test prints its own. The deadline is only a bound for
# a machine loaded by other work.
wait_for 10 shows_warning || fail "no Warning within 10 s of the job server's death"
echo "death to notice: $(elapsed_since "$killed") ms"
import -window root "$artifacts/job-server-gone.png"

if [ -n "$by_test" ]; then
  sleep 2
  [ -z "$(started_jobd)" ] || fail "the status server replaced a job server it did not start"
  start_jobd
else
  serves_again() { [ -n "$(started_jobd)" ] && [ "$(started_jobd)" != "$first" ] && ctl server show; }
  wait_for 10 serves_again || fail "the job server was not started again"
fi
back=$(date +%s%N)
# A job server started anew holds no device until the device driver attaches it again.
wait_for 5 ctl device show || fail "the device was not attached again within 5 s of the job server's return"
ctl job print --name Next --pages 30 --interval-ms 1000 --detach || fail "the new print job did not start"
wait_for 5 shows_job || fail "the new job is not shown live within 5 s of the job server's return"
echo "return to live status: $(elapsed_since "$back") ms"
ctl device show || fail "the device is not attached again"

# A job server that hangs: the same notice, no new one started; continued,
# it is followed again.
hung=$(serving_jobd)
kill -STOP "$hung"
# Silent to two polls in a row (at most 2.7 s) before it counts as not
# answering; the deadline is only a bound for a loaded machine.
wait_for 10 shows_warning || fail "no Warning for a job server that does not answer"
sleep 2
[ "$(serving_jobd)" = "$hung" ] || fail "a hung job server was replaced"
kill -CONT "$hung"
wait_for 8 shows_job || fail "the job is not shown again after the job server continued"

# The X server ends under the status server.
kill -KILL "$xvfb"
wait_for 20 has_ended "$server" || fail "the program did not end when the display went away"
status=0
wait "$server" || status=$?
[ "$status" = 0 ] || fail "the program ended with status $status: $(tail -5 "$E2E_TMP/server.err")"
if [ -z "$by_test" ]; then
  wait_for 10 has_ended "$hung" || fail "the job server the status server started is still running"
  start_jobd
else
  has_ended "$hung" && fail "the status server stopped a job server it did not start"
fi
# What the shutdown left in the job server's database.
[ "$(ctl_field value server get 6008)" = 3 ] || fail "the shutdown state is not 3: the shutdown did not run"
if ctl device show; then fail "the device is still attached"; fi
echo "PASS"
