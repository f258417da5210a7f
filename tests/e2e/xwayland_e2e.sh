#!/usr/bin/env bash
# End to end under Xvfb with trayer, in what the programs take for a Wayland
# session (XDG_SESSION_TYPE=wayland, WAYLAND_DISPLAY naming a socket no
# compositor serves, DISPLAY the X server, as XWayland gives it): the status
# server runs through XWayland by itself, says so in one line on standard
# error, and its window places itself where the profile says. A second copy
# started with QT_QPA_PLATFORM set keeps that choice and says nothing; one
# started under sway says once that sway places the window.
source "$(dirname "$0")/lib.sh"
begin_e2e "$@"
start_tray
export XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-kv-none
said='kestravon-server: Wayland session: running through XWayland (QT_QPA_PLATFORM=xcb),'
said+=' since the window places itself, which Wayland does not allow'

"$bin/kestravon-ctl" setup server >/dev/null || fail "kestravon-ctl setup server failed"
printf '\n[Monitor Position]\nMonitor RectLeft=300..\nMonitor RectTop=200..\n' >>"$KESTRAVON_PROFILE"
start_jobd
start_status_server
[ "$(grep -cxF "$said" "$E2E_TMP/server.err")" = 1 ] \
  || fail "the status server did not say once that it runs through XWayland: $(cat "$E2E_TMP/server.err")"
[ "$(window_geometry "$(status_window)" | cut -d' ' -f1,2)" = "300 200" ] \
  || fail "the window is at $(window_geometry "$(status_window)"), not where the profile places it"

QT_QPA_PLATFORM=xcb "$bin/kestravon-server" 2>"$E2E_TMP/second.err" \
  || fail "the second copy failed: $(cat "$E2E_TMP/second.err")"
if grep -q Wayland "$E2E_TMP/second.err"; then
  fail "a platform set in QT_QPA_PLATFORM was not kept: $(cat "$E2E_TMP/second.err")"
fi

# Under sway (which sets SWAYSOCK) a second copy says also that sway places
# the window, once, and hands over to the running copy.
SWAYSOCK=$E2E_TMP/sway-none.sock "$bin/kestravon-server" 2>"$E2E_TMP/sway.err" \
  || fail "the copy under sway failed: $(cat "$E2E_TMP/sway.err")"
[ "$(grep -cxF "$said" "$E2E_TMP/sway.err")" = 1 ] && [ "$(grep -cxF \
  'kestravon-server: sway places X windows itself: the window stays where sway puts it' "$E2E_TMP/sway.err")" = 1 ] \
  || fail "under sway the status server did not say once that sway places its window: $(cat "$E2E_TMP/sway.err")"

kill -TERM "$server"
wait_for 15 has_ended "$server" || fail "the status server did not end"
echo "PASS"
