#!/usr/bin/env bash
# End to end under Xvfb with trayer as the notification area: the status
# server, with this machine's job server and the attached device, shows its
# window and its tray icon; a print job animates the status picture and the
# tray icon through the printing frames and back to rest; a failed fax job
# adds the blinking failed-fax icon, which stands still once examined and
# goes with the job; a new fax adds the new-fax icon and its pictures.
# Screenshots of the window and the desktop while printing are kept in the
# artifacts folder (second argument).
source "$(dirname "$0")/lib.sh"
begin_e2e "$@"

ctl() { "$bin/kestravon-ctl" "$@" >/dev/null 2>&1; }

# Distinct pictures among $1 grabs, $2 seconds apart, of area $4 of window $3.
distinct_grabs() {
  local n=$1 pause=$2 window=$3 area=$4 i
  for i in $(seq "$n"); do
    import -window "$window" -crop "$area" +repage png:- 2>/dev/null | md5sum
    sleep "$pause"
  done | sort -u | wc -l
}
grab() { import -window "$1" -crop "$2" +repage png:- 2>/dev/null | md5sum; }

# The notification area's place on the screen.
panel_area() {
  local info
  info=$(xwininfo -id "$panel")
  echo "$(awk '/Width:/ {print $2}' <<<"$info")x$(awk '/Height:/ {print $2}' <<<"$info")+$(
    awk '/Absolute upper-left X:/ {print $4}' <<<"$info")+$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")"
}

# The status picture and the tray now (the status window is looked up each
# time: its X window may be made anew).
picture_is() { [ "$(grab "$(status_window)" "$picture")" = "$1" ]; }
picture_is_not() { ! picture_is "$1"; }
tray_picture_is() { [ "$(grab root "$(panel_area)")" = "$1" ]; }

start_tray

# This machine's job server with the profile's device; the window away from
# the tray so that both show.
ctl setup server || fail "kestravon-ctl setup server failed"
printf '\n[Monitor Position]\nMonitor RectLeft=100..\nMonitor RectTop=100..\n' >>"$KESTRAVON_PROFILE"
"$bin/kestravon-jobd" --foreground 2>"$E2E_TMP/jobd.err" &
E2E_PIDS+=($!)
wait_for 10 ctl server show || fail "the job server does not answer"

"$bin/kestravon-server" 2>"$E2E_TMP/server.err" &
E2E_PIDS+=($!)
wait_for 20 has_window 'Orvel Kestravon Server' || fail "the status window did not appear"
wait_for 10 ctl device show || fail "the device was not attached"
wait_for 10 tray_icons_are 1 || fail "no tray icon (found $(tray_icons))"
has_window 'Kestravon Server' && fail "a start-up failure was reported: $(cat "$E2E_TMP/server.err")"
has_window 'Kestravon Initialization' && fail "the hardware notice was shown"
geometry=$(xwininfo -id "$(status_window)")
grep -q 'Width: 280' <<<"$geometry" && grep -q 'Height: 50' <<<"$geometry" || fail "not 280 x 50: $geometry"
grep -q 'Map State: IsViewable' <<<"$geometry" || fail "the status window is not shown"

# At rest: the quiet picture, still, in the window and in the tray.
picture=29x28+5+17  # client (2, 14) inside the 3-pixel frame
sleep 2  # past the first server event, whose refresh repaints the window
[ "$(distinct_grabs 5 0.3 "$(status_window)" "$picture")" = 1 ] || fail "the picture moves while idle"
[ "$(distinct_grabs 5 0.3 root "$(panel_area)")" = 1 ] || fail "the tray icon moves while idle"
import -window "$(status_window)" -crop "$picture" +repage "$E2E_TMP/idle.png"
[ "$(identify -format %k "$E2E_TMP/idle.png")" -gt 2 ] || fail "no status picture drawn"
idle=$(grab "$(status_window)" "$picture")
idle_tray=$(grab root "$(panel_area)")

# Printing: the window's picture and the tray icon run through the frames.
ctl job print --name Report --pages 10 --interval-ms 1000 --detach || fail "the print job did not start"
wait_for 10 picture_is_not "$idle" \
  || fail "the picture did not leave the quiet picture"
sleep 1.5  # the job's monitor records the activity on its first pass
import -window "$(status_window)" "$artifacts/status-window-printing.png"
import -window root "$artifacts/desktop-printing.png"
frames=$(distinct_grabs 10 0.2 "$(status_window)" "$picture")
[ "$frames" -ge 4 ] || fail "the printing picture showed only $frames frames"
tray_frames=$(distinct_grabs 10 0.2 root "$(panel_area)")
[ "$tray_frames" -ge 3 ] || fail "the printing tray icon showed only $tray_frames frames"
wait_for 20 picture_is "$idle" \
  || fail "the picture did not come back to rest after the job"
wait_for 5 tray_picture_is "$idle_tray" \
  || fail "the tray icon did not come back to rest after the job"

# A failed fax job: the failed-fax icon blinks until the job is examined,
# then stands still; it goes with the job.
ctl failed add --name Offer || fail "kestravon-ctl failed add"
wait_for 10 tray_icons_are 2 || fail "no failed-fax icon (icons: $(tray_icons))"
sleep 1
[ "$(distinct_grabs 8 0.25 root "$(panel_area)")" -ge 2 ] || fail "the failed-fax icon does not blink"
ctl failed examine-all || fail "kestravon-ctl failed examine-all"
sleep 2
[ "$(distinct_grabs 6 0.25 root "$(panel_area)")" = 1 ] || fail "the examined failed job's icon still blinks"
ctl failed clear || fail "kestravon-ctl failed clear"
wait_for 10 tray_icons_are 1 || fail "the failed-fax icon stayed (icons: $(tray_icons))"

# A new fax: its icon comes, and the window's picture alternates between the
# in-tray pictures until the InBox holds no new fax.
ctl inbox add --name Invoice || fail "kestravon-ctl inbox add"
wait_for 10 tray_icons_are 2 || fail "no new-fax icon (icons: $(tray_icons))"
sleep 1
[ "$(distinct_grabs 8 0.25 "$(status_window)" "$picture")" = 2 ] || fail "the new-fax pictures do not alternate"
import -window root "$artifacts/desktop-new-fax.png"
ctl inbox clear || fail "kestravon-ctl inbox clear"
wait_for 10 tray_icons_are 1 || fail "the new-fax icon stayed (icons: $(tray_icons))"
echo "PASS"
