# A sway session (headless) with waybar's tray, for the tests and benchmarks
# that source lib.sh first: a bus and runtime folder of its own, and, since
# sway refuses to run as root, the unprivileged user nobody when run as root.
# Exits with 77 and a sentence when such a session cannot be had here.
for program in sway swaymsg waybar Xwayland dbus-daemon dbus-send xdotool xwininfo python3; do
  command -v "$program" >/dev/null || { echo "SKIP: $program is not installed"; exit 77; }
done

# The session's user: this one, or nobody when run as root.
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
# The X clients get 10 s each, as in lib.sh.
x_client() { as_user timeout 10 "$@"; }

cat >"$E2E_TMP/sway.config" <<EOF_SWAY
output HEADLESS-1 resolution 1024x768
xwayland enable
exec env >$user_dir/home/sway.env.part && mv $user_dir/home/sway.env.part $user_dir/home/sway.env
EOF_SWAY
cat >"$E2E_TMP/waybar.json" <<'EOF_BAR'
{"layer": "top", "position": "bottom", "height": 30, "modules-right": ["tray"], "tray": {"icon-size": 22}}
EOF_BAR
echo 'window#waybar { background: #202020; }' >"$E2E_TMP/waybar.css"
chmod 644 "$E2E_TMP/sway.config" "$E2E_TMP/waybar.json" "$E2E_TMP/waybar.css"

# The session's bus, then sway; sets `sway` and the session's environment
# (WAYLAND_DISPLAY, DISPLAY of its XWayland, SWAYSOCK) for as_user.
bus_answers() { as_user dbus-send --session --dest=org.freedesktop.DBus / org.freedesktop.DBus.Peer.Ping; }
sway_env() { grep "^$1=" "$user_dir/home/sway.env" | cut -d= -f2-; }
sway_up() { [ -s "$user_dir/home/sway.env" ] && [ -n "$(sway_env DISPLAY)" ] \
  && as_user swaymsg -s "$(sway_env SWAYSOCK)" -t get_version; }
start_sway() {
  session_env=()
  rm -f "$user_dir/bus" "$user_dir/home/sway.env"
  start_piece dbus-daemon bus_answers as_user_exec dbus-daemon --session --nofork --address="unix:path=$user_dir/bus"
  sway_bus=$piece
  start_piece sway sway_up as_user_exec env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$E2E_TMP/sway.config"
  sway=$piece
  session_env=(XDG_SESSION_TYPE=wayland "WAYLAND_DISPLAY=$(sway_env WAYLAND_DISPLAY)" "DISPLAY=$(sway_env DISPLAY)"
               "SWAYSOCK=$(sway_env SWAYSOCK)")
}
# Ends sway before anything else of the session, so that it takes XWayland
# with it and removes XWayland's lock file and socket under /tmp; then the
# session's bus.
stop_sway() {
  local p
  for p in ${sway:-} ${sway_bus:-}; do
    if kill -0 "$p" 2>/dev/null; then
      kill "$p"
      wait_for 10 has_ended "$p" || true
    fi
  done
}
# At the end, what had gone away under a failed test is told before sway
# goes, and takes its clients with it; then the rest.
trap 'e2e_status=$?; set +e; [ "$e2e_status" = 0 ] || note_ended_pieces; stop_sway
      (exit "$e2e_status"); e2e_cleanup' EXIT

# waybar, whose tray is the StatusNotifierWatcher and host; when $1 is
# "now", without waiting for it. Sets `waybar`.
watcher_get() {
  as_user dbus-send --session --print-reply=literal --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher "string:$1" 2>/dev/null
}
host_registered() { watcher_get IsStatusNotifierHostRegistered | grep -q true; }
items() { watcher_get RegisteredStatusNotifierItems | grep -o 'org.kde.StatusNotifierItem-[^ /]*' || true; }
start_waybar() {
  if [ "${1:-}" = now ]; then
    (as_user_exec waybar -c "$E2E_TMP/waybar.json" -s "$E2E_TMP/waybar.css" >>"$E2E_TMP/waybar.log" 2>&1) &
    waybar=$!
    E2E_PIDS+=("$waybar")
    return
  fi
  start_piece waybar host_registered as_user_exec waybar -c "$E2E_TMP/waybar.json" -s "$E2E_TMP/waybar.css"
  waybar=$piece
}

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
