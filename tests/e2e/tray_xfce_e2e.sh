#!/usr/bin/env bash
# End to end with a real panel: Debian's xfce4-panel, whose notification area
# is both a StatusNotifierItem host (with its watcher) and an XEmbed tray, on
# a private session bus (run under dbus-run-session) and display. The status
# server started before the panel, in the same instant as at login, and
# after it, with a panel too busy to answer at first (as at login), and the
# panel restarted while it runs: each time its one tray icon ends registered
# with the panel's watcher exactly once and answering there, nothing of it
# docked in the XEmbed tray, and the panel draws its picture (the green of the
# device's lamp, which nothing else in the bar has).
source "$(dirname "$0")/lib.sh"
begin_e2e "$@"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run under dbus-run-session"

# The panel: one bar along the bottom holding the notification area; its
# settings daemon (xfconfd, started by the bus) reads them from here.
export XDG_CONFIG_HOME=$E2E_TMP/config
settings=$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml
mkdir -p "$settings"
cp "$(dirname "$0")/xfce4-panel.xml" "$settings/"
dbus-update-activation-environment XDG_CONFIG_HOME DISPLAY || fail "the session bus did not take the panel's settings"

watcher_get() {
  dbus-send --session --print-reply=literal --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher "string:$1" 2>/dev/null
}
host_registered() { watcher_get IsStatusNotifierHostRegistered | grep -q true; }
items() { watcher_get RegisteredStatusNotifierItems | grep -o 'org.kde.StatusNotifierItem-[^ ]*' || true; }
xfce_bar() { xdotool search --onlyvisible --class '^xfce4-panel$' 2>/dev/null | head -1; }
panel_up() { host_registered && [ -n "$(xfce_bar)" ]; }
# Starts the panel (when $1 is "now", without waiting for it); sets `panel`.
start_panel() {
  if [ "${1:-}" = now ]; then
    xfce4-panel --disable-wm-check >>"$E2E_TMP/xfce4-panel.log" 2>&1 &
    panel_pid=$!
    E2E_PIDS+=("$panel_pid")
    return
  fi
  start_piece xfce4-panel panel_up xfce4-panel --disable-wm-check
  panel_pid=$piece
  panel=$(xfce_bar)
}
stop_panel() {
  kill "$panel_pid"
  wait "$panel_pid" 2>/dev/null || true
}
start_server() {
  "$bin/kestravon-server" 2>>"$E2E_TMP/server.err" &
  server=$!
  E2E_PIDS+=("$server")
}
stop_server() {
  kill -TERM "$server"
  wait_for 15 has_ended "$server" || fail "the status server did not end"
}
# The item answers at its address: it still has its object there.
item_answers() {
  dbus-send --session --print-reply --dest="$(items | cut -d/ -f1)" /StatusNotifierItem org.freedesktop.DBus.Properties.Get \
    string:org.kde.StatusNotifierItem string:IconPixmap >/dev/null 2>&1
}
# Pixels of the bar whose green stands out over red and blue by more than
# 40: the idle tray picture's lamp (#00FF00 and #008000, scaled by the panel).
green_pixels() {
  timeout 5 import -window "$panel" txt:- 2>/dev/null \
    | awk -F'[(),]+' 'NR > 1 && $4 - ($3 > $5 ? $3 : $5) > 40 {n++} END {print n + 0}'
}
picture_drawn() { [ "$(green_pixels)" -gt 0 ]; }
# One item with the watcher that answers, no XEmbed icon, and the picture in
# the bar; still so a second later.
shown_once() { [ "$(items | wc -l)" = 1 ] && item_answers && tray_icons_are 0 && picture_drawn; }
settles() {
  panel=$(xfce_bar)
  wait_for 15 shown_once && sleep 1 && shown_once \
    || fail "$1: items $(items | tr '\n' ' ')(answering: $(item_answers && echo yes || echo no)), \
$(tray_icons) XEmbed icons, $(green_pixels) green pixels in the bar"
}

"$bin/kestravon-ctl" setup server >/dev/null || fail "kestravon-ctl setup server failed"
start_jobd

# ---- After the panel ----
start_panel
sleep 1
picture_drawn && fail "the empty bar has green pixels: the picture check would see nothing"
start_server
wait_for 20 has_window 'Orvel Kestravon Server' || fail "the status window did not appear"
settles "started after the panel"
import -window "$panel" "$artifacts/panel.png"

# ---- The panel restarted while it runs ----
stop_panel
start_panel
settles "the panel restarted"

# ---- Before the panel ----
stop_server
stop_panel
start_server
wait_for 20 has_window 'Orvel Kestravon Server' || fail "the status window did not appear"
start_panel
settles "started before the panel"

# ---- A panel that holds its watcher's name but answers only 2 s later ----
# At login the panel starts with everything else; the status server's first
# icon comes while its watcher cannot answer yet.
stop_server
stop_panel
start_panel
watcher_pid=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.GetConnectionUnixProcessID string:org.kde.StatusNotifierWatcher | awk '{print $2}')
[ -n "$watcher_pid" ] || fail "no process holds the panel's watcher"
kill -STOP "$watcher_pid"
start_server
sleep 2
kill -CONT "$watcher_pid"
settles "started while the panel was busy"

# ---- In the same instant, as at login ----
stop_server
stop_panel
start_panel now
start_server
wait_for 20 panel_up || fail "xfce4-panel did not come up: $(tail -3 "$E2E_TMP/xfce4-panel.log")"
settles "started with the panel"
echo "PASS"
