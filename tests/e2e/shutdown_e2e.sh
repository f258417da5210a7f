#!/usr/bin/env bash
# End to end under Xvfb with trayer as the notification area: ending the
# status server on the machine whose job server it uses, as a user does.
# With another application holding a session, the close button asks a
# question; Yes removes the tray icon and opens the wait box with "Shutdown
# immediately", and the program ends by itself once the application has
# gone. Closed from the window's menu, the wait box's button ends it at once
# while the application stays. SIGTERM ends it in order without a question.
# Each time the job server is left with the shutdown state 3, no device
# attached and no session of the status server. Screenshots of the question
# and the wait box are kept in the artifacts folder (second argument).
source "$(dirname "$0")/lib.sh"
begin_e2e "$@"
start_tray

"$bin/kestravon-ctl" setup server >/dev/null || fail "kestravon-ctl setup server failed"
# Away from the middle of the screen, where the wait box opens.
printf '\n[Monitor Position]\nMonitor RectLeft=400..\nMonitor RectTop=100..\n' >>"$KESTRAVON_PROFILE"

shutdown_state() { ctl_field value server get 6008; }
sessions_are() { [ "$(ctl_field sessions server show)" = "$1" ]; }
applications_are() { [ "$(ctl_field connectedApplications server show)" = "$1" ]; }

# Each run has a job server with a database of its own, where the shutdown
# state starts at 0; only this query's own session is connected.
start_run() {
  start_jobd --db "$E2E_TMP/$1.db"
  sessions_are 1 || fail "the new job server already has sessions: $("$bin/kestravon-ctl" server show)"
  start_status_server
  [ "$(shutdown_state)" = 0 ] || fail "the shutdown state is not 0 at the start"
}

hold_application() {
  "$bin/kestravon-ctl" app hold >>"$E2E_TMP/hold.out" 2>&1 &
  hold=$!
  E2E_PIDS+=("$hold")
  wait_for 10 applications_are 1 || fail "the held application is not connected"
}

# The question on close: Yes by keyboard; then the wait box, which has the
# same caption; sets `wait_box`.
question_box() { windows_named 'Kestravon Server' | head -1; }
other_box() { windows_named 'Kestravon Server' | grep -v -x "$1" | head -1; }
has_other_box() { [ -n "$(other_box "$1")" ]; }
confirm_close() {
  local question
  wait_for 10 has_window 'Kestravon Server' || fail "the close did not ask"
  question=$(question_box)
  [ "$(shutdown_state)" = 1 ] || fail "the shutdown state is not 1 while the question is open"
  wait_for 5 drawn "$question" || fail "the question was not drawn"
  import -window root "$artifacts/$1-question.png"
  press_in "$question" y
  wait_for 10 has_other_box "$question" || fail "no wait box after Yes"
  wait_box=$(other_box "$question")
  wait_for 5 drawn "$wait_box" || fail "the wait box was not drawn"
  import -window root "$artifacts/$1-wait-box.png"
  [ "$(shutdown_state)" = 2 ] || fail "the shutdown state is not 2 while waiting for the application"
  tray_icons_are 0 || fail "the tray icon stayed after the close was confirmed"
  has_window 'Orvel Kestravon Server' || fail "the window went before the shutdown"
  if has_ended "$server"; then fail "the program ended while the application was still connected"; fi
}

# What the job server shows once the status server has gone: $1 sessions
# (this query's own and any application still held).
left_behind() {
  wait_for 5 sessions_are "$1" || fail "a session of the status server is left: $("$bin/kestravon-ctl" server show)"
  [ "$(shutdown_state)" = 3 ] || fail "the shutdown state is $(shutdown_state), not 3"
  [ "$(ctl_field devices server show)" = '(none)' ] || fail "a device is still attached"
  if "$bin/kestravon-ctl" device show >/dev/null 2>&1; then fail "kestravon-ctl still finds the device"; fi
}

# ---- Close button; the program waits for the application, then ends ----

start_run waiting
hold_application
click_in "$(status_window)" 1 "${status_close_button[@]}"
confirm_close waiting
kill "$hold"
wait "$hold" || true
wait_for 15 has_ended "$server" || fail "the program did not end after the application left"
wait "$server" || fail "the program ended with an error"
has_window 'Kestravon Server' && fail "the wait box stayed after the end"
left_behind 1

# ---- Close in the window's menu; "Shutdown immediately" ends it at once ----

start_run immediately
hold_application
open_window_menu
choose c
confirm_close immediately
read -r _ _ box_width box_height < <(window_geometry "$wait_box")
click_in "$wait_box" 1 $((box_width / 2)) $((box_height - 28))  # the button, centred at the bottom
wait_for 15 has_ended "$server" || fail "Shutdown immediately did not end the program"
wait "$server" || fail "the program ended with an error"
has_ended "$hold" && fail "the held application ended with the status server"
applications_are 1 || fail "the held application is no longer connected"
left_behind 2
kill "$hold"
wait "$hold" || true

# ---- SIGTERM: no question, the ordered shutdown ----

start_run terminated
asked=$E2E_TMP/asked
gone_without_question() {
  if has_window 'Kestravon Server'; then touch "$asked"; fi
  has_ended "$server"
}
kill -TERM "$server"
wait_for 15 gone_without_question || fail "the program did not end on SIGTERM"
wait "$server" || fail "the program ended with an error on SIGTERM"
[ -e "$asked" ] && fail "a message box appeared on SIGTERM"
left_behind 1
echo "PASS"
