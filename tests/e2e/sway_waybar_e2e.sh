#!/usr/bin/env bash
# End to end on a real Wayland desktop: sway (headless) with waybar's tray,
# whose watcher and host are the StatusNotifierItem side of the panel, on a
# bus and runtime folder of their own. sway refuses to run as root, so under
# root the whole session runs as the unprivileged user nobody. The status
# server started with `I`, as at login, registers its one item with waybar's
# watcher and shows no window; a second start shows the window through
# XWayland; its minimise button hides it and the item's Activate brings it
# back.
source "$(dirname "$0")/lib.sh"
bin=$1
for program in sway swaymsg waybar Xwayland dbus-daemon dbus-send xdotool xwininfo; do
  command -v "$program" >/dev/null || { echo "SKIP: $program is not installed"; exit 77; }
done

# The session's user: this one, or nobody when the test runs as root.
drop=()
if [ "$(id -u)" = 0 ]; then
  uid=$(id -u nobody 2>/dev/null) && gid=$(id -g nobody) && command -v setpriv >/dev/null \
    || { echo "SKIP: running as root, and no user nobody or no setpriv to run sway as another user"; exit 77; }
  drop=(setpriv --reuid="$uid" --regid="$gid" --clear-groups)
  chmod 711 "$E2E_TMP"
fi
user_dir=$E2E_TMP/user
mkdir -m 700 "$user_dir"
mkdir -m 700 "$user_dir/run" "$user_dir/home"
[ ${#drop[@]} = 0 ] || chown -R "$uid:$gid" "$user_dir"

# Runs a command as the session's user, in the session's environment alone;
# as_user_exec in place of the (background) shell, so that $! is its process.
user_env=(PATH=/usr/local/bin:/usr/bin:/bin "HOME=$user_dir/home" "XDG_RUNTIME_DIR=$user_dir/run"
          "XDG_CONFIG_HOME=$user_dir/home/config" "XDG_DATA_HOME=$user_dir/home/data"
          "KESTRAVON_PROFILE=$user_dir/home/kestravon.ini" "DBUS_SESSION_BUS_ADDRESS=unix:path=$user_dir/bus")
session_env=()
as_user() { env -i "${user_env[@]}" "${session_env[@]}" "${drop[@]}" "$@"; }
as_user_exec() { exec env -i "${user_env[@]}" "${session_env[@]}" "${drop[@]}" "$@"; }
# The X clients the test runs get 10 s each, as in lib.sh.
x_client() { as_user timeout 10 "$@"; }

# ---- The session: its bus, sway, waybar ----
bus_answers() { as_user dbus-send --session --dest=org.freedesktop.DBus / org.freedesktop.DBus.Peer.Ping; }
start_piece dbus-daemon bus_answers as_user_exec dbus-daemon --session --nofork --address="unix:path=$user_dir/bus"

cat >"$E2E_TMP/sway.config" <<EOF
output HEADLESS-1 resolution 1024x768
xwayland enable
exec env >$user_dir/home/sway.env.part && mv $user_dir/home/sway.env.part $user_dir/home/sway.env
EOF
cat >"$E2E_TMP/waybar.json" <<'EOF'
{"layer": "top", "position": "bottom", "height": 30, "modules-right": ["tray"], "tray": {"icon-size": 22}}
EOF
echo 'window#waybar { background: #202020; }' >"$E2E_TMP/waybar.css"
chmod 644 "$E2E_TMP/sway.config" "$E2E_TMP/waybar.json" "$E2E_TMP/waybar.css"
sway_env() { grep "^$1=" "$user_dir/home/sway.env" | cut -d= -f2-; }
sway_up() { [ -s "$user_dir/home/sway.env" ] && [ -n "$(sway_env DISPLAY)" ] \
  && as_user swaymsg -s "$(sway_env SWAYSOCK)" -t get_version; }
start_piece sway sway_up as_user_exec env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  sway -c "$E2E_TMP/sway.config"
sway=$piece
session_env=(XDG_SESSION_TYPE=wayland "WAYLAND_DISPLAY=$(sway_env WAYLAND_DISPLAY)" "DISPLAY=$(sway_env DISPLAY)"
             "SWAYSOCK=$(sway_env SWAYSOCK)")
# sway ends first, so that it takes XWayland with it and removes XWayland's
# lock file and socket under /tmp.
stop_sway() {
  local status=$?
  if kill -0 "$sway" 2>/dev/null; then
    kill "$sway"
    wait_for 10 has_ended "$sway" || true
  fi
  return $status
}
trap 'stop_sway; e2e_cleanup' EXIT

watcher_get() {
  as_user dbus-send --session --print-reply=literal --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher "string:$1" 2>/dev/null
}
host_registered() { watcher_get IsStatusNotifierHostRegistered | grep -q true; }
items() { watcher_get RegisteredStatusNotifierItems | grep -o 'org.kde.StatusNotifierItem-[^ /]*' || true; }
start_piece waybar host_registered as_user_exec waybar -c "$E2E_TMP/waybar.json" -s "$E2E_TMP/waybar.css"

# The status window as sway shows it: "visible" when it is shown, "hidden"
# when sway has no such X window or does not show it.
sway_window() {
  as_user swaymsg -t get_tree | python3 -c '
import json, sys
def views(node):
    yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from views(child)
shown = [v["visible"] for v in views(json.load(sys.stdin))
         if v.get("shell") == "xwayland" and v.get("name") == "Orvel Kestravon Server"]
print("visible" if any(shown) else "hidden")'
}
sway_window_is() { [ "$(sway_window)" = "$1" ]; }

# ---- The programs, as at login ----
as_user "$bin/kestravon-ctl" setup server >/dev/null || fail "kestravon-ctl setup server failed"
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

kill -TERM "$server"
wait_for 15 has_ended "$server" || fail "the status server did not end"
echo "PASS"
