#!/usr/bin/env bash
# End to end under Xvfb with trayer as the notification area: whatever dies
# with SIGKILL in the middle of a job, nothing it wrote is shown as
# happening. The job server the status server started, killed during a
# print job: within 3 s the window no longer shows the job, and within 3 s
# of its return (the printing system starts it again) it reads "Idle..." and
# stays so. kestravon-ctl playing a print and a fax at once, killed: within
# 3 s "Idle...", both jobs ended, both activity bits clear. The status server
# itself, killed during a job: the job server keeps no session of it, and
# started again it comes up without a word about another instance and shows
# the job live. The time from each kill to the truthful window is printed;
# the tests' deadlines (10 s) only bound a machine loaded by other work.
source "$(dirname "$0")/lib.sh"
begin_e2e "$@"
start_tray

"$bin/kestravon-ctl" setup server >/dev/null || fail "kestravon-ctl setup server failed"
start_status_server
sleep 2  # past the first server event, whose refresh repaints the window
idle=$(next_text) || fail "the status text did not settle"
keep_text idle

ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }
# A job that stays on its first page for the whole test, in the background; sets `player`.
play() {
  "$bin/kestravon-ctl" job "$1" --name "$2" --pages 30 --interval-ms 600000 >/dev/null 2>&1 &
  player=$!
  E2E_PIDS+=("$player")
}
# Kills players with SIGKILL and reaps them quietly.
kill_players() {
  kill -KILL "$@" 2>/dev/null || true
  { wait "$@"; } 2>/dev/null || true
}
stays_idle() {
  local i
  for i in 1 2 3; do
    sleep 1
    text_is "$idle" || return 1
  done
}
activity_word() {
  "$bin/kestravon-ctl" device show 2>/dev/null | awk '$3 == "1033" {found = 1} found && $1 == "value:" {print $2; exit}'
}

# ---- The job server the status server started ----
play print Ghost
job_text=$(next_text "$idle") || fail "the print job is not shown"
keep_text ghost
jobd_pid=$(pgrep -P "$server" -x kestravon-jobd) || fail "the status server started no job server"
kill -KILL "$jobd_pid"
killed=$(date +%s%N)
wait_for 10 text_is_not "$job_text" || { keep_text jobd-killed; fail "the job is still shown 10 s after the job server died"; }
echo "job server killed -> job no longer shown: $(ms_since "$killed") ms"
kill_players "$player"
serves_again() {
  local now
  now=$(pgrep -P "$server" -x kestravon-jobd) && [ "$now" != "$jobd_pid" ] && "$bin/kestravon-ctl" server show
}
wait_for 10 serves_again >/dev/null || fail "the job server was not started again"
back=$(date +%s%N)
wait_for 10 text_is "$idle" || { keep_text jobd-back; fail "not \"Idle...\" within 10 s of the job server's return"; }
echo "job server back -> Idle...: $(ms_since "$back") ms"
stays_idle || { keep_text jobd-after; fail "the status left \"Idle...\" after the job server's return"; }

# ---- kestravon-ctl playing a print and a fax at once ----
play print Letter
print_player=$player
play fax-receive Incoming
fax_player=$player
busy_text=$(next_text "$idle") || fail "the jobs are not shown"
kill -KILL "$print_player" "$fax_player"
killed=$(date +%s%N)
{ wait "$print_player" "$fax_player"; } 2>/dev/null || true
wait_for 10 text_is "$idle" || { keep_text ctl-killed; fail "not \"Idle...\" within 10 s of the players' death"; }
echo "players killed -> Idle...: $(ms_since "$killed") ms"
[ "$(activity_word)" = 0 ] || fail "activity bits of the dead players are still set: $("$bin/kestravon-ctl" device show)"
stays_idle || fail "the status left \"Idle...\" after the players died"

# ---- The status server itself ----
play print Survivor
job_text=$(next_text "$idle") || fail "the print job is not shown"
sessions_before=$(ctl_field sessions server show)
kill -KILL "$server"
wait "$server" 2>/dev/null || true
gone() { [ "$(ctl_field sessions server show)" -le $((sessions_before - 2)) ]; }
wait_for 10 gone || fail "the job server keeps the killed status server's sessions: $("$bin/kestravon-ctl" server show)"
restarted=$(date +%s%N)
start_status_server
wait_for 10 text_is "$job_text" || { keep_text restarted; fail "the running job is not shown live after the restart"; }
echo "status server started again -> job live: $(ms_since "$restarted") ms"
if grep -qi 'another instance\|already running' "$E2E_TMP/server.err"; then
  fail "the restart spoke of another instance: $(cat "$E2E_TMP/server.err")"
fi
has_window 'Kestravon Server' && fail "the restart showed a message: $(cat "$E2E_TMP/server.err")"
[ "$(ctl_field sessions server show)" = "$sessions_before" ] ||
  fail "sessions after the restart: $(ctl_field sessions server show), before the kill: $sessions_before"
kill_players "$player"
wait_for 10 text_is "$idle" || fail "not \"Idle...\" after the last player died"
echo "PASS"
