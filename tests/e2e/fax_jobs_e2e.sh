#!/usr/bin/env bash
# End to end under Xvfb with trayer as the notification area: fax jobs that
# carry no telephone number are shown as those that carry one. A fax
# received without the sender's number shows its receiving text; a fax send
# without a number that fails shows its sending text and then the notice
# "Fax <name> failed.". Each text is compared, as drawn in the status
# window's text panel, with the one the same job shows when it has a
# number; the failed job then goes to the failed-jobs object and its icon
# comes. The texts are kept as pictures in the artifacts folder (second
# argument).
source "$(dirname "$0")/lib.sh"
begin_e2e "$@"
start_tray

ctl() { "$bin/kestravon-ctl" "$@" >/dev/null 2>&1; }

"$bin/kestravon-ctl" setup server >/dev/null || fail "kestravon-ctl setup server failed"
start_jobd
start_status_server

sleep 2  # past the first server event, whose refresh repaints the window
idle=$(next_text) || fail "the status text did not settle"
keep_text idle
back_to_idle() { wait_for 20 text_is "$idle"; }

# ---- A fax received, with and without the sender's number ----
ctl job fax-receive --name Incoming --pages 1 --interval-ms 6000 --number "555 0100" --detach \
  || fail "the fax receive with a number did not start"
receiving=$(next_text "$idle") || fail "a fax received with a number is not shown"
keep_text receiving
back_to_idle || fail "the status did not come back to idle after the fax with a number"

ctl job fax-receive --name Incoming --pages 1 --interval-ms 6000 --detach \
  || fail "the fax receive without a number did not start"
shown=$(next_text "$idle") || fail "nothing changed for a fax received without a number"
keep_text receiving-without-number
[ "$shown" = "$receiving" ] || fail "a fax received without a number is not shown as receiving"
back_to_idle || fail "the status did not come back to idle after the fax without a number"

# ---- A fax send that fails, with and without a number ----

# Plays a fax send that fails (more options after $1, the name its texts are
# kept under) and sets `sending` and `notice` to the texts it shows.
failing_send() {
  local kept=$1
  shift
  ctl job fax-send --name Offer --pages 1 --interval-ms 4000 --end-state 2 "$@" --detach \
    || fail "the failing fax send $kept did not start"
  sending=$(next_text "$idle") || fail "nothing changed for the failing fax send $kept"
  keep_text "sending-$kept"
  notice=''
  if notice=$(next_text "$idle" "$sending"); then keep_text "fax-failed-$kept"; fi
  back_to_idle || fail "the status did not come back to idle after the failing fax send $kept"
}

failing_send with-number --number "555 0199"
[ -n "$notice" ] || fail "the failed fax send with a number shows no notice"
sending_with_number=$sending
failed=$notice

failing_send without-number
[ "$sending" = "$sending_with_number" ] || fail "a fax sent without a number is not shown as sending"
[ "$notice" = "$failed" ] || fail "the failed fax send without a number does not show \"Fax Offer failed.\""

# The failed job goes to the failed-jobs object, as the fax spooler keeps it:
# its icon comes beside the main one.
ctl failed add --name Offer || fail "kestravon-ctl failed add"
wait_for 10 tray_icons_are 2 || fail "no failed-fax icon (icons: $(tray_icons))"
echo "PASS"
