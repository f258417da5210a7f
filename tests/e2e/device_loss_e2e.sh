#!/usr/bin/env bash
# End to end under Xvfb with trayer as the notification area: the device goes
# away while the user looks at it. The Device Information dialog goes with it
# (within 2 s of the detach) and the hardware notice opens; the end of the
# session (SIGTERM) while the notice is open runs the ordered shutdown, and
# the program ends with status 0. A screenshot of the notice is kept in the
# artifacts folder (second argument).
source "$(dirname "$0")/lib.sh"
begin_e2e "$@"
start_tray

"$bin/kestravon-ctl" setup server >/dev/null || fail "kestravon-ctl setup server failed"
start_jobd
start_status_server

# The command is enabled once the first server event has attached the device.
device_information_opens() {
  open_window_menu
  xdotool key i
  if wait_for 2 no_popup_menu; then wait_for 5 has_window 'Kestravon Device Information'; return; fi
  dismiss
  return 1
}
wait_for 10 device_information_opens || fail "Device Information opened no dialog"
dialog=$(windows_named 'Kestravon Device Information')
"$bin/kestravon-ctl" device detach >/dev/null || fail "kestravon-ctl device detach failed"
# Gone from the screen: the X window itself may stay, unmapped, while the
# hardware notice's loop runs.
dialog_gone() { ! is_viewable "$dialog"; }
wait_for 10 dialog_gone || fail "the dialog stayed open after the device went away"

wait_for 5 has_window 'Kestravon Initialization' || fail "no hardware notice after the device went away"
notice=$(windows_named 'Kestravon Initialization' | head -1)
wait_for 5 drawn "$notice" || fail "the hardware notice was not drawn"
import -window root "$artifacts/hardware-notice.png"

kill -TERM "$server"
wait_for 15 has_ended "$server" || fail "the program did not end on SIGTERM during the hardware notice"
status=0
wait "$server" || status=$?
[ "$status" = 0 ] || fail "the program ended with status $status: $(tail -5 "$E2E_TMP/server.err")"
has_window 'Kestravon Initialization' && fail "the hardware notice stayed after the end"
[ "$(ctl_field value server get 6008)" = 3 ] || fail "the shutdown state is not 3: the shutdown did not run"
[ "$(ctl_field sessions server show)" = 1 ] || fail "a session of the status server is left"
echo "PASS"
