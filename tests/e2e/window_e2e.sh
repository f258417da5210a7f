#!/usr/bin/env bash
# End to end under Xvfb, on a bare display with trayer as the notification
# area or under openbox with the tint2 panel (third argument "openbox"): the
# caption-less status window as a user handles it, with this machine's job
# server and the attached device. It first sits at the bottom right of the
# work area (under openbox, above the panel), has no taskbar entry however
# often it is hidden, shown or moved between stacking bands, and shows the
# program's icon to the desktop. Its top strip drags it (a press below does
# not), a close keeps its place in the profile and the next start puts it
# there. The
# right-click menu opens to the left of the window, with "Connect To
# Device..." only while the job server also serves other machines. Always On
# Top, set in that menu, shows as a check in both menus and puts the window
# in the topmost band when it is shown again; cleared from the tray menu
# while the window is in the tray, the window stays hidden. Minimize hides
# the window into the tray; a click on the tray icon, or a second start of
# the program, brings it back. Device Information opens its dialog, which
# Escape leaves open and OK closes. Screenshots of the menus and the dialog
# are kept in the artifacts folder (second argument).
source "$(dirname "$0")/lib.sh"
begin_e2e "$@"
start_tray

window_at() { [ "$(window_geometry "$(status_window)" | cut -d' ' -f1,2)" = "$1 $2" ]; }
status_shown() { is_viewable "$(status_window)"; }
status_hidden() { is_unmapped "$(status_window)"; }
topmost_band() { xprop -id "$(status_window)" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
no_window() { ! has_window "$1"; }
skips_taskbar() { xprop -id "$(status_window)" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR; }

# No taskbar entry for the shown status window: its state says so, and
# tint2's taskbar shows no button.
check_no_taskbar_entry() {
  wait_for 5 skips_taskbar || fail "the status window has a taskbar entry $1: $(xprop -id "$(status_window)" _NET_WM_STATE)"
  if [ "$desktop" = openbox ]; then
    wait_for 5 no_task_button || fail "tint2 shows a task button $1 ($(task_button_pixels) pixels)"
  fi
}

# The value of KEY in SECTION of the profile.
profile_value() {
  awk -v section="[$1]" -v key="$2" '
    /^\[/ {inside = ($0 == section); next}
    inside {split($0, kv, "="); gsub(/^ +| +$/, "", kv[1]); gsub(/^ +| +$/, "", kv[2]); if (kv[1] == key) print kv[2]}
  ' "$KESTRAVON_PROFILE"
}

# A fingerprint of the open menu's check-mark column.
check_column() {
  local height _
  read -r _ _ _ height < <(window_geometry "$menu")
  import -window "$menu" -crop "26x${height}+0+0" +repage png:- 2>/dev/null | md5sum
}

# ---- A plain job server: first place, drag, close, and the menu without the server item ----

# The device the product's first run sets up: an R200 on LPT1 in ECP mode.
"$bin/kestravon-ctl" setup server --device-model 11 --device-name "Kestravon R200" --port 1 --port-mode 3 >/dev/null \
  || fail "kestravon-ctl setup server failed"
start_jobd
start_status_server

# No stored place: the bottom right corner of the work area.
read -r _ _ area_right area_bottom < <(work_area)
x0=$((area_right - 280))
y0=$((area_bottom - 50))
window_at "$x0" "$y0" || fail "the window is not at the work area's corner $(work_area): $(window_geometry "$(status_window)")"
if [ "$desktop" = openbox ]; then
  read -r _ panel_top _ _ < <(window_geometry "$panel")
  [ $((y0 + 50)) -le "$panel_top" ] || fail "the window overlaps the panel at $panel_top"
fi
check_no_taskbar_entry "at the start"
xprop -id "$(status_window)" _NET_WM_ICON | grep -q 'Icon (32 x 32)' || fail "the status window shows no program icon"
import -window root "$artifacts/desktop-$desktop.png"

# The window follows the mouse while the button is down after a press on
# the strip; a press on the text panel moves nothing (else the press on the
# strip, at the window's first place, would miss it).
xdotool mousemove $((x0 + status_body[0])) $((y0 + status_body[1])) mousedown 1
xdotool mousemove 500 400 mousemove 600 500 mouseup 1
xdotool mousemove $((x0 + status_strip[0])) $((y0 + status_strip[1])) mousedown 1
xdotool mousemove $((x0 + status_strip[0] - 40)) $((y0 + status_strip[1] - 100))
xdotool mousemove $((312 + status_strip[0])) $((300 + status_strip[1]))
wait_for 5 window_at 312 300 || fail "the window did not follow the mouse: $(window_geometry "$(status_window)")"
xdotool mouseup 1

open_window_menu
read -r mx my mw plain_menu_height < <(window_geometry "$menu")
[ $((mx + mw)) = 312 ] && [ "$my" = 300 ] || fail "the menu is not left of the window: $mx $my $mw"
import -window root "$artifacts/window-menu.png"
dismiss

# The close button asks (no other application is connected); Yes ends the
# program, which keeps the window's place.
click_in "$(status_window)" 1 "${status_close_button[@]}"
wait_for 10 has_window 'Kestravon Server' || fail "the close did not ask"
press_in "$(windows_named 'Kestravon Server' | head -1)" y
wait_for 15 has_ended "$server" || fail "the program did not end after the close was confirmed"
wait "$server" || fail "the program ended with an error"
left=$(profile_value 'Monitor Position' 'Monitor RectLeft')
top=$(profile_value 'Monitor Position' 'Monitor RectTop')
[ "$left $top" = '312.. 300..' ] || fail "the place was not kept: $(cat "$KESTRAVON_PROFILE")"

# ---- A job server that also serves other machines (server mode 1) ----

start_jobd --tcp 0
[ "$(ctl_field serverMode server show)" = 1 ] || fail "the job server does not report server mode 1"
start_status_server
window_at 312 300 || fail "the next start did not use the kept place: $(window_geometry "$(status_window)")"

open_window_menu
read -r mx my mw mh < <(window_geometry "$menu")
[ $((mx + mw)) = 312 ] && [ "$my" = 300 ] || fail "the menu is not left of the moved window: $mx $my $mw"
[ "$mh" -gt "$plain_menu_height" ] || fail "no Connect To Device item in server mode ($mh <= $plain_menu_height)"
import -window root "$artifacts/window-menu-server-mode.png"
window_menu_unchecked=$(check_column)
dismiss
open_tray_menu
tray_menu_unchecked=$(check_column)
dismiss

# Always On Top from the window's menu: both menus show the check; the
# window comes back from the tray in the topmost band.
open_window_menu
choose t
open_tray_menu
[ "$(check_column)" != "$tray_menu_unchecked" ] || fail "the tray menu does not check Always On Top"
import -window root "$artifacts/tray-menu-always-on-top.png"
dismiss
open_window_menu
[ "$(check_column)" != "$window_menu_unchecked" ] || fail "the window's menu does not check Always On Top"
dismiss

# Minimize by the bar button, back by a click on the tray icon.
click_in "$(status_window)" 1 "${status_minimise_button[@]}"
wait_for 5 status_hidden || fail "the minimise button did not hide the window"
tray_icons_are 1 || fail "the tray icon went with the window"
click_in "$(tray_icon)" 1 11 11
wait_for 5 status_shown || fail "a click on the tray icon did not bring the window back"
window_at 312 300 || fail "the window came back elsewhere: $(window_geometry "$(status_window)")"
wait_for 5 topmost_band || fail "the window did not come back in the topmost band"
check_no_taskbar_entry "back from the tray in the topmost band"

# Minimize from the menu; Always On Top cleared in the tray menu meanwhile
# leaves the window hidden (the reopened menu shows the command was taken).
open_window_menu
choose m
wait_for 5 status_hidden || fail "Minimize in the menu did not hide the window"
open_tray_menu
choose t
open_tray_menu
[ "$(check_column)" = "$tray_menu_unchecked" ] || fail "Always On Top is still checked in the tray menu"
dismiss
status_hidden || fail "Always On Top from the tray menu showed the hidden window"

# A second start hands over to the first copy, which comes back (no longer
# topmost), and ends without a window of its own.
timeout 10 "$bin/kestravon-server" 2>"$E2E_TMP/second.err" || fail "the second start did not end by itself"
wait_for 5 status_shown || fail "the second start did not bring the window back"
[ "$(windows_named 'Orvel Kestravon Server' | wc -w)" = 1 ] || fail "the second start made a window"
if topmost_band; then fail "the window came back topmost after Always On Top was cleared"; fi
check_no_taskbar_entry "back in the normal band"

# Device Information from the window's menu: Escape leaves the dialog open,
# Return (its default OK) closes it.
open_window_menu
choose i
wait_for 5 has_window 'Kestravon Device Information' || fail "Device Information opened no dialog"
dialog=$(windows_named 'Kestravon Device Information')
wait_for 5 drawn "$dialog" || fail "the dialog was not drawn"
import -window "$dialog" "$artifacts/device-information.png"
press_in "$dialog" Escape
sleep 1  # nothing to wait for: Escape must change nothing
is_viewable "$dialog" || fail "Escape closed the Device Information dialog"
xdotool key Return
wait_for 5 no_window 'Kestravon Device Information' || fail "Return did not close the dialog"

# From the tray menu, closed by a click on OK (template: 26 x 14 at 87, 42
# of 202 x 63 dialog units).
open_tray_menu
choose i
wait_for 5 has_window 'Kestravon Device Information' || fail "Device Information in the tray menu opened no dialog"
dialog=$(windows_named 'Kestravon Device Information')
wait_for 5 drawn "$dialog" || fail "the dialog was not drawn"
read -r _ _ dw dh < <(window_geometry "$dialog")
click_in "$dialog" 1 $((dw * 100 / 202)) $((dh * 49 / 63))
wait_for 5 no_window 'Kestravon Device Information' || fail "a click on OK did not close the dialog"
kill -0 "$server" || fail "the status server ended"
echo "PASS"
