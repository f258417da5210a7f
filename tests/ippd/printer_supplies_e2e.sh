#!/usr/bin/env bash
# End to end with a real IPP printer's supplies: ippeveprinter described by an
# attributes file (see printer_lib.sh) with four toners (yellow of unknown
# level) and a waste box, whose print command uses one percent of black per
# page and tells it with "ATTR: marker-levels=..."; followed by
# kestravon-ippd, which the status server starts; a test notification server
# on the test's own session bus. The levels read as the printer gives them
# (unknown as unknown, the waste box as how full it is); black below its low
# level gives one notification and "Toner/ink level is low."; more jobs give
# no second one; a new cartridge withdraws it and clears the text; the new
# one run low is told once more; a restart of the status server tells
# nothing again. The Supplies view, opened from the window's menu and the
# tray menu, shows a row per supply with its bar drawn in its colour, and
# reads on the accessibility bus (AT-SPI) as a bar per supply named with its
# colour and its level; one of unknown level has no bar and reads "unknown".
if [ -n "${KV_PRINTER_NAMESPACE:-}" ] && [ -z "${KV_SUPPLIES_BUS:-}" ]; then
  # Inside the test's network namespace: a session bus of its own there.
  KV_SUPPLIES_BUS=1 exec dbus-run-session -- "$BASH" "$0" "$@"
fi
source "$(dirname "$0")/printer_lib.sh"
source "$(dirname "$0")/../e2e/lib.sh"
trap 'printer_cleanup; e2e_cleanup' EXIT
begin_e2e "$@"
# The status server asks the session bus for the accessibility bus, which
# it starts (see accessibility_e2e.sh).
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
probe() { /usr/bin/python3 "$(dirname "$0")/../e2e/a11y_probe.py" "$@"; }

py=/usr/bin/python3
log=$E2E_TMP/desktop.log
: >"$log"
"$py" "$(dirname "$0")/../e2e/desktop_bus.py" serve "$log" --no-watcher 2>"$E2E_TMP/desktop.err" &
E2E_PIDS+=($!)
wait_for 10 grep -q '"kind": "ready"' "$log" || fail "the test notification server did not start: $(cat "$E2E_TMP/desktop.err")"
start_tray
start_dnssd

write_supplies_printer
start_printer

"$bin/kestravon-ctl" setup server --device-uri "$PRINTER_URI" >/dev/null || fail "kestravon-ctl setup server failed"
start_jobd
start_status_server

# What `device supplies --json` says of supply $1: field $2.
supplies_json() { "$bin/kestravon-ctl" device supplies --json 2>/dev/null; }
supply_field() {
  supplies_json | "$py" -c 'import json, sys
s = json.load(sys.stdin)["supplies"]
print(s[int(sys.argv[1])][sys.argv[2]] if int(sys.argv[1]) < len(s) else "")' "$1" "$2"
}
supply_is() { [ "$(supply_field "$1" "$2")" = "$3" ]; }
black_is() { supply_is 3 level "$1"; }
notices() { grep '"kind": "notify"' "$log" | grep -c "\"summary\": \"$1\"" || true; }
notices_are() { [ "$(notices "$1")" = "$2" ]; }
notice_id() { grep '"kind": "notify"' "$log" | grep "\"summary\": \"$1\"" | tail -1 | sed 's/.*"id": \([0-9]*\).*/\1/'; }
closed() { grep -q "\"id\": $1, \"kind\": \"close\"" "$log"; }
all_notices() { grep -c '"kind": "notify"' "$log" || true; }
# The device's activity word: bit 0x01 while it prints a job with a page count.
activity() { "$bin/kestravon-ctl" device show 2>/dev/null | awk '$3 == 1033 {f = 1} f && $1 == "value:" {print $2; exit}'; }
printing() {
  local word
  word=$(activity)
  [[ "$word" =~ ^[0-9]+$ ]] && [ $((word & 1)) = 1 ]
}
# Prints a document of $1 pages, lets it end once the device shows it, and
# waits until black reads $2. A printer made from an attributes file takes
# PWG raster, which the print command does not look into: it counts the
# pages as in a PDF.
print_pages() {
  write_pdf "$PRINTER_TMP/job.pdf" "$1"
  print_file "$PRINTER_TMP/job.pdf" "Report" "$PRINTER_URI" image/pwg-raster
  wait_for 15 printing || fail "the printer's job of $1 pages is not shown on the device"
  touch "$PRINTER_TMP/go"
  wait_for 15 black_is "$2" || fail "black is not $2 after a job of $1 pages: $(supplies_json)"
}

# ---- The levels as the printer gives them ----
wait_for 10 supply_is 4 name "Waste toner box" || fail "the printer's supplies are not shown: $(supplies_json)"
supply_is 0 type toner-cartridge || fail "tonerCartridge is not read as toner-cartridge: $(supplies_json)"
supply_is 0 shown "60 %" || fail "cyan is not shown at 60 %: $(supplies_json)"
supply_is 2 shown unknown || fail "yellow's unknown level is not shown as unknown: $(supplies_json)"
supply_is 3 colorName black || fail "black's colour is not named: $(supplies_json)"
supply_is 4 shown "20 % full" || fail "the waste box is not shown as how full it is: $(supplies_json)"
"$bin/kestravon-ctl" device supplies | grep -c '^Yellow toner .* unknown' >/dev/null \
  || fail "the table does not show yellow as unknown: $("$bin/kestravon-ctl" device supplies)"

# The window's idle text, and the ink-low text as the played condition bit shows it.
sleep 2  # past the first server event, whose refresh repaints the window
idle=$(next_text) || fail "the status text did not settle"
keep_text idle
"$bin/kestravon-ctl" device bits 1036 --set 0x04 >/dev/null || fail "kestravon-ctl device bits failed"
ink_low=$(next_text "$idle") || fail "the played ink-low condition is not shown"
keep_text expected-ink-low
"$bin/kestravon-ctl" device bits 1036 --clear 0x04 >/dev/null || fail "kestravon-ctl device bits failed"
wait_for 10 text_is "$idle" || fail "the played ink-low condition did not clear"
[ "$(all_notices)" = 0 ] || fail "notices before any supply was low: $(grep notify "$log")"

# ---- The Supplies view, as drawn and as a screen reader reads it ----
open_window_menu
choose s
wait_for 10 has_window 'Kestravon Supplies' || fail "the Supplies view did not open from the window's menu"
view=$(windows_named 'Kestravon Supplies' | head -1)
wait_for 5 drawn "$view" || fail "the Supplies view was not drawn"
import -window "$view" "$artifacts/supplies.png" 2>/dev/null || true
colour_drawn() { import -window "$view" -depth 8 txt:- 2>/dev/null | grep -c "#$1 " >/dev/null; }
for colour in 00FFFF FF00FF 000000; do
  wait_for 5 colour_drawn "$colour" || fail "no bar is drawn in #$colour: see $artifacts/supplies.png"
done
# Yellow's level is unknown: no bar, which would read as 0 %.
expected_meters='Cyan toner, cyan|60 %|60
Magenta toner, magenta|55 %|55
Black toner, black|12 %|12
Waste toner box, no colour|20 % full|20'
meters_read() { [ "$(probe meters 'Kestravon Supplies')" = "$expected_meters" ]; }
wait_for 10 meters_read || fail "the Supplies view reads: $(probe meters 'Kestravon Supplies' 2>&1)"
probe texts 'Kestravon Supplies' | grep -cx unknown >/dev/null || fail "yellow's level is not read as unknown"
press_in "$view" Escape
view_gone() { ! has_window 'Kestravon Supplies'; }
wait_for 5 view_gone || fail "the Supplies view did not close on Escape"
open_tray_menu
choose s
wait_for 10 has_window 'Kestravon Supplies' || fail "the Supplies view did not open from the tray menu"
press_in "$(windows_named 'Kestravon Supplies' | head -1)" Return
wait_for 5 view_gone || fail "the Supplies view did not close on Return (OK)"


# ---- Below the low level: one notification, the ink-low text ----
print_pages 3 9
wait_for 10 notices_are "Black toner is low (9 %)" 1 || fail "no notification of the low toner: $(grep notify "$log") $(supplies_json)"
wait_for 10 text_is "$ink_low" || { keep_text low; fail "the low toner does not show \"Toner/ink level is low.\""; }
keep_text low
for pages in 1 1 1; do
  print_pages "$pages" $(($(supply_field 3 level) - pages))
done
wait_for 10 text_is "$ink_low" || fail "the ink-low text went with more jobs"
[ "$(all_notices)" = 1 ] || fail "more jobs told the low toner again: $(grep notify "$log")"

# ---- A new cartridge withdraws it; the new one run low is told once more ----
first=$(notice_id "Black toner is low (9 %)")
echo 12 >"$PRINTER_TMP/refill"
print_pages 1 11
wait_for 10 closed "$first" || fail "the low-toner notification stayed after the new cartridge: $(tail -5 "$log")"
wait_for 10 text_is "$idle" || { keep_text refilled; fail "the ink-low text stayed after the new cartridge"; }
print_pages 2 9
wait_for 10 notices_are "Black toner is low (9 %)" 2 || fail "the new cartridge run low was not told: $(grep notify "$log")"

# ---- A restart of the status server tells nothing again ----
kill -TERM "$server"
wait_for 15 has_ended "$server" || fail "the status server did not end"
start_status_server
wait_for 15 text_is "$ink_low" || { keep_text restarted; fail "the ink-low text is not shown after the restart"; }
print_pages 1 8
[ "$(all_notices)" = 2 ] || fail "the restart or the job after it told the low toner again: $(grep notify "$log")"
echo "PASS"
