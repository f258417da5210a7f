#!/usr/bin/env bash
# End to end with a real printer's supplies behind a CUPS queue: the printer
# with supplies of printer_lib.sh and a private cupsd with a queue for it;
# the bridge follows the queue, which knows the printer's supplies only
# after a job (CUPS copies them from the printer as it prints). After one
# job of three pages the levels read as the printer gives them (black 9 %,
# low; yellow unknown; the waste box as how full it is), and the window shows
# "Toner/ink level is low." as the played condition bit does.
source "$(dirname "$0")/printer_lib.sh"
source "$(dirname "$0")/../e2e/lib.sh"
trap 'printer_cleanup; e2e_cleanup' EXIT
begin_e2e "$@"
start_dnssd
write_supplies_printer
start_printer
start_cups_queue raw
start_tray

"$bin/kestravon-ctl" setup server --device-uri "$QUEUE_URI" >/dev/null || fail "kestravon-ctl setup server failed"
start_jobd
start_status_server

py=/usr/bin/python3
supplies_json() { "$bin/kestravon-ctl" device supplies --json 2>/dev/null; }
supply_field() {
  supplies_json | "$py" -c 'import json, sys
s = json.load(sys.stdin)["supplies"]
print(s[int(sys.argv[1])][sys.argv[2]] if int(sys.argv[1]) < len(s) else "")' "$1" "$2"
}
supply_is() { [ "$(supply_field "$1" "$2")" = "$3" ]; }

sleep 2  # past the first server event, whose refresh repaints the window
idle=$(next_text) || fail "the status text did not settle"
"$bin/kestravon-ctl" device bits 1036 --set 0x04 >/dev/null || fail "kestravon-ctl device bits failed"
ink_low=$(next_text "$idle") || fail "the played ink-low condition is not shown"
keep_text expected-ink-low
"$bin/kestravon-ctl" device bits 1036 --clear 0x04 >/dev/null || fail "kestravon-ctl device bits failed"
wait_for 10 text_is "$idle" || fail "the played ink-low condition did not clear"

# The raw queue passes the document on as it is; the printer finds it is
# PWG raster by its first bytes (the sync word and the page header's name).
write_pdf "$PRINTER_TMP/job.pdf" 3
{ printf 'RaS2PwgRaster\0'; cat "$PRINTER_TMP/job.pdf"; } >"$PRINTER_TMP/job.pwg"
print_file "$PRINTER_TMP/job.pwg" Report "$QUEUE_URI" application/vnd.cups-raw
job_at_printer() { compgen -G "$PRINTER_TMP/*.pwg" >/dev/null; }
wait_for 20 job_at_printer || fail "the queue did not pass the job on: $(tail -3 "$PRINTER_TMP/cups/log/error_log")"
touch "$PRINTER_TMP/go"
# CUPS asks the printer after 1, 2, 3, 5 and 8 s: the levels take a while.
wait_for 30 supply_is 3 level 9 || fail "the queue's supplies do not show black at 9 %: $(supplies_json)"
supply_is 3 state low || fail "black at 9 % is not low: $(supplies_json)"
supply_is 2 shown unknown || fail "yellow's unknown level is not shown as unknown: $(supplies_json)"
supply_is 4 shown "20 % full" || fail "the waste box is not shown as how full it is: $(supplies_json)"
wait_for 15 text_is "$ink_low" || { keep_text low; fail "the low toner does not show \"Toner/ink level is low.\""; }
keep_text low
echo "PASS"
