#!/usr/bin/env bash
# Logins in a row, as the autostart entry makes them: the panel and
# `kestravon-server I` started in the same instant, on each desktop:
# - xfce4-panel under Xvfb (its notification area both StatusNotifierItem
#   host and XEmbed tray), each login with a new display and bus, in three
#   start orders (see below);
# - sway (headless) with waybar's tray, each login a new bus, sway and waybar
#   (as the user nobody when run as root; left out when sway cannot run).
# Prints, per desktop, how many logins showed the status server's icon
# (its item registered with the panel's watcher, or its icon docked) within
# BOUND seconds, and the times that took; asserts nothing.
# A login that did not show it is told on standard error.
#   bench/tray_login_bench.sh BIN [LOGINS] [BOUND_SECONDS] [XFCE_ORDERS]
source "$(dirname "$0")/../tests/e2e/lib.sh"
bin=$1
logins=${2:-20}
bound=${3:-20}
xfce_orders=${4:-together first busy}

now_ms() { date +%s%3N; }
# Waits up to `bound` seconds for command $1; prints the milliseconds since
# $2, or nothing when it did not come.
time_until() {
  local deadline=$((SECONDS + bound))
  until $1 >/dev/null 2>&1; do
    [ $SECONDS -ge $deadline ] && return 0
    sleep 0.05
  done
  echo $(($(now_ms) - $2))
}
stop_pid() {
  kill "$1" 2>/dev/null || true
  wait_for 15 has_ended "$1" || kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
# "SHOWN of LOGINS within BOUND s; times in ms: min median max" from the
# times given (one per login that showed the icon).
report() {
  local name=$1
  shift
  printf '%s: %d of %d logins showed the icon within %d s' "$name" $# "$logins" "$bound"
  if [ $# -gt 0 ]; then
    printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {printf "; ms: min %d, median %d, max %d", v[1], v[int((NR + 1) / 2)], v[NR]}'
  fi
  echo
}

# ---- xfce4-panel under Xvfb ----
# Each login fully fresh: a new Xvfb, a new session bus, no settings daemon
# (xfconfd, which the bus starts for the panel), then the panel and the
# status server. Three start orders, each for LOGINS logins: in the same
# instant; the status server 150 ms first; and the panel's watcher too busy
# to answer for its first 2 s (its process stopped), as a panel starting
# with the rest of a login is.
export XDG_DATA_HOME=$E2E_TMP/data XDG_CONFIG_HOME=$E2E_TMP/config
settings=$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml
mkdir -p "$settings"
# The same bar as the tray test's: the notification area along the bottom.
cp "$(dirname "$0")/../tests/e2e/xfce4-panel.xml" "$settings/"
"$bin/kestravon-ctl" setup server >/dev/null || fail "kestravon-ctl setup server failed"
start_jobd

xfce_watcher_get() {
  dbus-send --session --print-reply=literal --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher "string:$1" 2>/dev/null
}
xfce_items() { xfce_watcher_get RegisteredStatusNotifierItems | grep -o "org.kde.StatusNotifierItem-$server-[^ /]*" || true; }
xfce_bar() { xdotool search --onlyvisible --class '^xfce4-panel$' 2>/dev/null | head -1; }
xfce_docked() { panel=$(xfce_bar) && [ -n "$panel" ] && tray_icons || echo 0; }
item_answers() {
  dbus-send --session --print-reply --dest="$1" /StatusNotifierItem org.freedesktop.DBus.Properties.Get \
    string:org.kde.StatusNotifierItem string:IconPixmap >/dev/null 2>&1
}
# Shown exactly once: one item with the watcher that answers there and no
# XEmbed icon, or no item and one docked icon.
xfce_icon_shown() {
  local items docked
  items=$(xfce_items)
  docked=$(xfce_docked)
  if [ -n "$items" ]; then
    [ "$(echo "$items" | wc -l)" = 1 ] && [ "$docked" = 0 ] && item_answers "$items"
  else
    [ "$docked" = 1 ]
  fi
}
login_bus() { echo "unix:path=$E2E_TMP/bus-$1"; }
xfce_bus_answers() { dbus-send --bus="$DBUS_SESSION_BUS_ADDRESS" --dest=org.freedesktop.DBus / org.freedesktop.DBus.Peer.Ping; }
# What the login's bus started (the settings daemon, the panel's plugins, the
# accessibility bus) names it in its environment.
login_leftovers() {
  grep -lzF -- "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" /proc/[0-9]*/environ 2>/dev/null \
    | sed 's|^/proc/||; s|/environ$||' | grep -vx -e $$ -e "$BASHPID" || true
}
# xfce_login N ORDER: login N, fresh, in start order ORDER; prints the
# milliseconds until the icon was shown once, or nothing.
xfce_login() {
  local n=$1 order=$2 xvfb bus watcher start took leftovers
  start_display 1024x768
  xvfb=$piece
  export DBUS_SESSION_BUS_ADDRESS
  DBUS_SESSION_BUS_ADDRESS=$(login_bus "$n")
  start_piece dbus-daemon xfce_bus_answers dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS"
  bus=$piece
  dbus-update-activation-environment XDG_CONFIG_HOME XDG_DATA_HOME DISPLAY XDG_RUNTIME_DIR \
    || fail "the bus did not take the panel's settings"
  start=$(now_ms)
  case $order in
    together)
      xfce4-panel --disable-wm-check >>"$E2E_TMP/xfce4-panel.log" 2>&1 &
      panel_pid=$!
      "$bin/kestravon-server" I 2>>"$E2E_TMP/server.err" &
      server=$! ;;
    first)
      "$bin/kestravon-server" I 2>>"$E2E_TMP/server.err" &
      server=$!
      sleep 0.15
      xfce4-panel --disable-wm-check >>"$E2E_TMP/xfce4-panel.log" 2>&1 &
      panel_pid=$! ;;
    busy)
      xfce4-panel --disable-wm-check >>"$E2E_TMP/xfce4-panel.log" 2>&1 &
      panel_pid=$!
      wait_for 10 xfce_watcher_get IsStatusNotifierHostRegistered || fail "the panel's watcher did not come"
      watcher=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.kde.StatusNotifierWatcher | awk '{print $2}')
      kill -STOP "$watcher"
      start=$(now_ms)
      "$bin/kestravon-server" I 2>>"$E2E_TMP/server.err" &
      server=$!
      sleep 2
      kill -CONT "$watcher" ;;
  esac
  E2E_PIDS+=("$panel_pid" "$server")
  took=$(time_until xfce_icon_shown "$start")
  # Shown, and still so a second later.
  if [ -n "$took" ]; then
    sleep 1
    xfce_icon_shown || took=
  fi
  if [ -n "$took" ]; then
    echo "$took"
  elif ! kill -0 "$panel_pid" 2>/dev/null; then
    # Seen once in 25 logins on two busy cores: "Cannot open display".
    echo "panel-failed"
    echo "login $n: xfce4-panel ended: $(tail -2 "$E2E_TMP/xfce4-panel.log" | tr '\n' ' ')" >&2
  else
    echo "login $n: not shown once: the watcher's items [$(xfce_watcher_get RegisteredStatusNotifierItems | tr -s ' \n' ' ')]" \
      "(the status server's: $(xfce_items | wc -l)), $(xfce_docked) docked; the status server" \
      "$(kill -0 "$server" 2>/dev/null && echo runs || echo "had ended"), its last words:" \
      "$(tail -2 "$E2E_TMP/server.err" | tr '\n' ' ')" >&2
  fi
  stop_pid "$server"
  stop_pid "$panel_pid"
  stop_pid "$bus"
  stop_pid "$xvfb"
  leftovers=$(login_leftovers)
  # shellcheck disable=SC2086
  [ -z "$leftovers" ] || kill $leftovers 2>/dev/null || true
}
# A login whose panel itself ended is no login of the status server's: it is
# counted apart, and the report names it.
for order in $xfce_orders; do
  times=()
  panel_failed=0
  for i in $(seq "$logins"); do
    took=$(xfce_login "$order-$i" "$order")
    case $took in
      panel-failed) panel_failed=$((panel_failed + 1)) ;;
      '') ;;
      *) times+=("$took") ;;
    esac
  done
  report "xfce4-panel 4.18 (Xvfb), fresh logins, $order" "${times[@]}"
  [ "$panel_failed" = 0 ] || echo "  ($panel_failed of those logins had no panel: it ended at its start)"
done
stop_pid "$jobd"
jobd=

# ---- sway with waybar ----
source "$(dirname "$0")/../tests/e2e/sway_lib.sh"
as_user "$bin/kestravon-ctl" setup server >/dev/null || fail "kestravon-ctl setup server failed (sway's user)"
(as_user_exec "$bin/kestravon-jobd" --foreground 2>>"$E2E_TMP/sway-jobd.err") &
E2E_PIDS+=($!)
wait_for 10 as_user "$bin/kestravon-ctl" server show || fail "the job server of sway's user does not answer"
sway_icon_shown() { host_registered && items | grep -q "^org.kde.StatusNotifierItem-$server-"; }
times=()
for i in $(seq "$logins"); do
  start_sway
  start=$(now_ms)
  start_waybar now
  (as_user_exec "$bin/kestravon-server" I 2>>"$E2E_TMP/sway-server.err") &
  server=$!
  E2E_PIDS+=("$server")
  took=$(time_until sway_icon_shown "$start")
  [ -z "$took" ] || times+=("$took")
  stop_pid "$server"
  stop_pid "$waybar"
  stop_sway
done
report "sway 1.7 with waybar 0.9.17 (headless)" "${times[@]}"
