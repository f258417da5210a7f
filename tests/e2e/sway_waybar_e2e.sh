#!/usr/bin/env bash
# End to end on a real Wayland desktop: sway (headless) with waybar's tray,
# whose watcher and host are the StatusNotifierItem side of the panel, on a
# bus and runtime folder of their own. sway refuses to run as root, so under
# root the whole session runs as the unprivileged user nobody. The status
# server started with `I`, as at login, registers its one item with waybar's
# watcher and shows no window; a second start shows the window through
# XWayland; its minimise button hides it and the item's Activate brings it
# back. waybar draws the item's picture (seen with grim). dunst, as the
# notification server, shows one notice for a new fax and puts it away when
# the fax has been taken.
source "$(dirname "$0")/lib.sh"
bin=$1
for program in dunst dunstctl grim convert; do
  command -v "$program" >/dev/null || { echo "SKIP: $program is not installed"; exit 77; }
done
source "$(dirname "$0")/sway_lib.sh"
start_sway
start_waybar
# dunst, the desktop's notification server; its notices never time out, so
# that only the program's withdrawal puts one away.
printf '[urgency_low]\ntimeout = 0\n[urgency_normal]\ntimeout = 0\n[urgency_critical]\ntimeout = 0\n' \
  >"$E2E_TMP/dunstrc"
chmod 644 "$E2E_TMP/dunstrc"
# Asked only once it has the name: a call before would have the bus start
# dunst's service file without the session's display.
dunst_serves() {
  as_user dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications | grep -q true &&
  as_user dbus-send --session --print-reply=literal --dest=org.freedesktop.Notifications /org/freedesktop/Notifications \
    org.freedesktop.Notifications.GetServerInformation | grep -q dunst
}
start_piece dunst dunst_serves as_user_exec dunst -config "$E2E_TMP/dunstrc"

# ---- The programs, as at login ----
as_user "$bin/kestravon-ctl" setup server >/dev/null || fail "kestravon-ctl setup server failed"
# A place the window was closed at on an X desktop, which sway ignores.
profile=$user_dir/home/kestravon.ini
printf '[Monitor Position]\nMonitor RectLeft = 100..\nMonitor RectTop = 200..\n' >>"$profile"
remembered() { grep -E '^Monitor Rect(Left|Top) *=' "$profile" | tr -d ' ' | tr '\n' ' '; }
(as_user_exec "$bin/kestravon-jobd" --foreground 2>>"$E2E_TMP/jobd.err") &
E2E_PIDS+=($!)
wait_for 10 as_user "$bin/kestravon-ctl" server show || fail "the job server does not answer"
(as_user_exec "$bin/kestravon-server" I 2>>"$E2E_TMP/server.err") &
server=$!
E2E_PIDS+=("$server")
one_item() { [ "$(items | wc -l)" = 1 ] && items | grep -qx "org.kde.StatusNotifierItem-$server-[0-9]*"; }
wait_for 20 one_item || fail "the item did not register with waybar's watcher (items: $(items | tr '\n' ' ')): \
$(tail -3 "$E2E_TMP/server.err")"
item=$(items)
sleep 1
one_item || fail "the item did not stay registered once (items: $(items | tr '\n' ' '))"
sway_window_is hidden || fail "the start with I showed the window"

# ---- waybar draws the item's picture: its lamp's green in the bar ----
# grim takes the headless output as sway shows it; the bar is its bottom
# 30 rows, and nothing in it but the tray's icons has green.
bar_green_pixels() {
  as_user grim -o HEADLESS-1 "$user_dir/home/screen.png" 2>>"$E2E_TMP/grim.err" || { echo 0; return; }
  convert "$user_dir/home/screen.png" -crop 1024x30+0+738 +repage txt:- 2>/dev/null \
    | awk -F'[(),]+' 'NR > 1 && $4 - ($3 > $5 ? $3 : $5) > 40 {n++} END {print n + 0}'
}
bar_picture_drawn() { [ "$(bar_green_pixels)" -gt 0 ]; }
wait_for 10 bar_picture_drawn \
  || fail "waybar's tray shows no green of the item's picture ($(bar_green_pixels) pixels): $(tail -2 "$E2E_TMP/grim.err")"

# ---- A second start shows the window through XWayland ----
as_user "$bin/kestravon-server" 2>"$E2E_TMP/second.err" || fail "the second start failed: $(cat "$E2E_TMP/second.err")"
wait_for 20 sway_window_is visible || fail "the second start did not show the window under sway"
window=$(x_client xdotool search --name '^Orvel Kestravon Server$' | head -1)
[ -n "$window" ] || fail "XWayland has no window named Orvel Kestravon Server"
echo "sway placed the window at $(x_client xwininfo -id "$window" | awk '/Absolute upper-left [XY]:/ {printf "%s ", $4}')"

# ---- The minimise button hides it; Activate brings it back ----
read -r wx wy _ < <(x_client xwininfo -id "$window" | awk '/Absolute upper-left X:/ {x = $4}
                                                        /Absolute upper-left Y:/ {y = $4} END {print x, y}')
x_client xdotool mousemove $((wx + status_minimise_button[0])) $((wy + status_minimise_button[1])) click 1
wait_for 10 sway_window_is hidden || fail "the minimise button did not hide the window"
as_user dbus-send --session --print-reply --dest="$item" /StatusNotifierItem org.kde.StatusNotifierItem.Activate \
  int32:0 int32:0 >/dev/null || fail "Activate was refused"
wait_for 10 sway_window_is visible || fail "Activate did not bring the window back"
one_item || fail "the item did not stay registered once (items: $(items | tr '\n' ' '))"

# ---- A new fax: dunst shows one notice while it waits, withdrawn after ----
dunst_count() { as_user dunstctl count "$1"; }
dunst_count_is() { [ "$(dunst_count "$1")" = "$2" ]; }
as_user "$bin/kestravon-ctl" inbox add >/dev/null || fail "kestravon-ctl inbox add"
wait_for 20 dunst_count_is displayed 1 || fail "dunst shows $(dunst_count displayed) notices for the new fax"
sleep 1
dunst_count_is displayed 1 && dunst_count_is waiting 0 \
  || fail "dunst shows $(dunst_count displayed) notices and holds $(dunst_count waiting) for the new fax"
as_user "$bin/kestravon-ctl" inbox clear >/dev/null || fail "kestravon-ctl inbox clear"
wait_for 10 dunst_count_is displayed 0 || fail "the new-fax notice stayed on dunst"
as_user dunstctl history | grep -q '"New Fax Received."' \
  || fail "dunst's history has no new-fax notice: $(as_user dunstctl history)"

# ---- Closed by its cross, the window leaves the remembered place alone ----
# sway chose where it is; kept, that would be where the next start on an X
# desktop puts the window.
read -r wx wy _ < <(x_client xwininfo -id "$window" | awk '/Absolute upper-left X:/ {x = $4}
                                                        /Absolute upper-left Y:/ {y = $4} END {print x, y}')
x_client xdotool mousemove $((wx + status_close_button[0])) $((wy + status_close_button[1])) click 1
question_shown() { [ -n "$(x_client xdotool search --name '^Kestravon Server$' 2>/dev/null)" ]; }
wait_for 10 question_shown || fail "the close did not ask"
question=$(x_client xdotool search --name '^Kestravon Server$' | head -1)
x_client xdotool windowfocus --sync "$question" 2>/dev/null || true
x_client xdotool key y
wait_for 20 has_ended "$server" || fail "the status server did not end after the close was confirmed"
[ "$(remembered)" = "MonitorRectLeft=100.. MonitorRectTop=200.. " ] \
  || fail "the close under sway changed the remembered place: $(remembered)"
echo "PASS"
