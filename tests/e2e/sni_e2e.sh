#!/usr/bin/env bash
# End to end on a desktop that shows tray icons as StatusNotifierItems (a
# test watcher and host on a private session bus; run under dbus-run-session)
# with trayer beside it as an XEmbed tray that must stay empty: the status
# server's main item appears with its name, kind, picture and tip; a print
# job changes picture and tip and they come back when it ends; while idle
# nothing is sent on the bus for 10 s; Activate brings the hidden window
# back, ContextMenu opens the tray menu, and the exported menu carries the
# tray menu's commands and runs them; a new fax and a failed fax come as
# items of their own that ask for attention and go with their condition,
# the failed fax's tip changing once its jobs have been looked at.
source "$(dirname "$0")/lib.sh"
begin_e2e "$@"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run under dbus-run-session"

py=/usr/bin/python3
desk() { "$py" "$(dirname "$0")/desktop_bus.py" "$@"; }
ctl() { "$bin/kestravon-ctl" "$@" >/dev/null 2>&1; }
log=$E2E_TMP/desktop.log
: >"$log"
desktops_ready() { [ "$(grep -c '"kind": "ready"' "$log")" = "$1" ]; }
start_desktop() {
  "$py" "$(dirname "$0")/desktop_bus.py" serve "$log" 2>>"$E2E_TMP/desktop.err" &
  desktop_pid=$!
  E2E_PIDS+=("$desktop_pid")
  wait_for 10 desktops_ready "$1" || fail "the test desktop did not start: $(cat "$E2E_TMP/desktop.err")"
}
start_desktop 1
start_tray

ctl setup server || fail "kestravon-ctl setup server failed"
printf '\n[Monitor Position]\nMonitor RectLeft=100..\nMonitor RectTop=100..\n' >>"$KESTRAVON_PROFILE"
start_jobd
"$bin/kestravon-server" 2>>"$E2E_TMP/server.err" &
server=$!
E2E_PIDS+=("$server")
wait_for 20 has_window 'Orvel Kestravon Server' || fail "the status window did not appear"
wait_for 20 status_picture_drawn || fail "no status picture: the program did not log in: $(tail -3 "$E2E_TMP/server.err")"

# The services of the items registered so far, in order.
items() { "$py" -c 'import json,sys
for line in open(sys.argv[1]):
    e = json.loads(line)
    if e["kind"] == "item": print(e["service"])' "$log"; }
item_count() { items | wc -l; }
status_window_shown() { local w; w=$(status_window); [ -n "$w" ] && is_viewable "$w"; }
no_status_window_shown() { ! status_window_shown; }
item_count_is() { [ "$(item_count)" = "$1" ]; }
# Python expression $2 over `v`, the properties of item $1.
prop() { desk props "$1" | "$py" -c "import json,sys; v = json.load(sys.stdin); print($2)"; }

wait_for 10 item_count_is 1 || fail "the main item did not register (items: $(items))"
main=$(items | head -1)
[ "$(tray_icons)" = 0 ] || fail "the XEmbed tray got an icon as well as the item"

[ "$(prop "$main" 'v["Title"]')" = "Kestravon Server: Device Status" ] || fail "main item's title: $(desk props "$main")"
[ "$(prop "$main" 'v["Id"]')" = "kestravon-server-status" ] || fail "main item's id: $(desk props "$main")"
[ "$(prop "$main" 'v["Category"]')" = "Hardware" ] || fail "main item's category: $(desk props "$main")"
[ "$(prop "$main" 'v["Status"]')" = "Active" ] || fail "main item's status: $(desk props "$main")"
[ "$(prop "$main" 'v["Menu"]')" = "/MenuBar" ] || fail "main item exports no menu: $(desk props "$main")"
tip() { prop "$main" 'v["ToolTip"]["text"]'; }
picture() { prop "$main" 'v["IconPixmap"][0]["md5"]'; }
tip_is() { [ "$(tip)" = "$1" ]; }
picture_is() { [ "$(picture)" = "$1" ]; }
[ "$(prop "$main" 'len(v["IconPixmap"])')" = 2 ] || fail "the main item's pictures: $(desk props "$main")"
[ "$(prop "$main" 'v["IconPixmap"][0]["size"]')" = "[32, 32]" ] || fail "the main item's pictures: $(desk props "$main")"
wait_for 10 tip_is "Idle...  " || fail "the idle tip is '$(tip)'"
idle_picture=$(picture)

# ---- Still: nothing on the bus for 10 s ----
signals() { grep -c '"kind": "signal"' "$log" || true; }
sleep 1
before=$(signals)
sleep 10
[ "$(signals)" = "$before" ] || fail "the idle item sent $(($(signals) - before)) signals in 10 s"

# ---- A print job: the tip and the picture follow it, and come back ----
ctl job print --name Report --pages 3 --interval-ms 2000 --detach || fail "the print job did not start"
wait_for 10 tip_is "Printing... " || fail "the tip while printing is '$(tip)'"
pictures=$(for _ in $(seq 8); do picture; sleep 0.3; done | sort -u)
[ "$(wc -l <<<"$pictures")" -ge 2 ] || fail "the item's picture does not animate while printing"
grep -vqx "$idle_picture" <<<"$pictures" || fail "only the idle picture shows while printing"
grep -q '"member": "NewIcon"' "$log" || fail "no NewIcon signal while printing"
wait_for 20 tip_is "Idle...  " || fail "the tip after the job is '$(tip)'"
wait_for 5 picture_is "$idle_picture" || fail "the idle picture did not come back"

# ---- Activate brings the hidden window back ----
click_in "$(status_window)" 1 "${status_minimise_button[@]}"
wait_for 5 no_status_window_shown || fail "the minimise button did not hide the window"
desk call "$main" Activate || fail "Activate was refused"
wait_for 5 status_window_shown || fail "Activate did not bring the window back"

# ---- ContextMenu opens the tray menu; the exported menu runs its commands ----
desk call "$main" ContextMenu || fail "ContextMenu was refused"
wait_for 5 popup_menu || fail "no menu after ContextMenu"
dismiss
exported=$(desk menu "$main")
for label in "_Go To Manager" "Always On _Top" "_Close"; do
  grep -qx "$label" <<<"$exported" || fail "the exported menu lacks '$label': $exported"
done
desk menu-click "$main" "Always On _Top" || fail "the exported menu refused a click"
wait_for 5 sh -c "'$py' '$(dirname "$0")/desktop_bus.py' menu '$main' | grep -qx 'Always On _Top (checked)'" \
  || fail "Always On Top is not checked after its click: $(desk menu "$main")"

# ---- The notices as items of their own ----
ctl inbox add || fail "kestravon-ctl inbox add"
wait_for 10 item_count_is 2 || fail "no new-fax item (items: $(items))"
inbox=$(items | sed -n 2p)
[ "$(prop "$inbox" 'v["Title"]')" = "Kestravon Server: New Fax" ] || fail "new-fax item: $(desk props "$inbox")"
[ "$(prop "$inbox" 'v["Status"]')" = "NeedsAttention" ] || fail "new-fax item: $(desk props "$inbox")"
[ "$(prop "$inbox" 'v["ToolTip"]["text"]')" = "New Fax Received." ] || fail "new-fax item: $(desk props "$inbox")"
ctl failed add --name Offer || fail "kestravon-ctl failed add"
wait_for 10 item_count_is 3 || fail "no failed-fax item (items: $(items))"
failed=$(items | sed -n 3p)
[ "$(prop "$failed" 'v["Title"]')" = "Kestravon Server: Failed Fax" ] || fail "failed-fax item: $(desk props "$failed")"
[ "$(prop "$failed" 'v["Category"]')" = "Hardware" ] || fail "failed-fax item: $(desk props "$failed")"
failed_tip_is() { [ "$(prop "$failed" 'v["ToolTip"]["text"]')" = "$1" ]; }
wait_for 5 failed_tip_is "Failed Fax in Fax Spooling." || fail "failed-fax item: $(desk props "$failed")"
ctl failed examine-all || fail "kestravon-ctl failed examine-all"
wait_for 10 failed_tip_is "Fax Spooling." || fail "the examined failed-fax item: $(desk props "$failed")"
ctl inbox clear || fail "kestravon-ctl inbox clear"
ctl failed clear || fail "kestravon-ctl failed clear"
wait_for 10 grep -q "\"item-gone\".*\"service\": \"$inbox\"" "$log" || fail "the new-fax item stayed"
wait_for 10 grep -q "\"item-gone\".*\"service\": \"$failed\"" "$log" || fail "the failed-fax item stayed"
[ "$(tray_icons)" = 0 ] || fail "the XEmbed tray got icons: $(tray_icons)"

# ---- A panel that starts anew gets the item again ----
kill "$desktop_pid"
wait "$desktop_pid" 2>/dev/null || true
start_desktop 2
registrations() { grep -c "\"kind\": \"item\", .*\"service\": \"$main\"" "$log" || true; }
registrations_are() { [ "$(registrations)" = "$1" ]; }
wait_for 10 registrations_are 2 || fail "the main item was not registered with the new watcher"
echo "PASS"
