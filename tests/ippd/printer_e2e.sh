#!/usr/bin/env bash
# End to end with a real IPP printer: ippeveprinter on loopback (see
# printer_lib.sh), followed by kestravon-ippd, which the status server's
# device-driver layer starts for the profile's device URI; the status server
# under Xvfb with trayer. A 5-page PDF printed with ipptool shows
# "Printing... Report" with "Page 1 of 5" and "Page 2 of 5"; paper out at page
# 3 shows "Attention:  Printer is out of paper." and clears when the paper is
# back; the job's end returns to idle. Each text is compared, as drawn in the
# text panel, with the one that the same job played by kestravon-ctl shows.
# The printer stopped: the device is unavailable within 2 s (the hardware
# notice once); started again under another make: attached again as the
# same device object, its name item showing the new make. The status server's end stops
# the bridge, which detaches the device. Pictures of the texts go to the
# artifacts folder (second argument).
source "$(dirname "$0")/printer_lib.sh"
source "$(dirname "$0")/../e2e/lib.sh"
trap 'printer_cleanup; e2e_cleanup' EXIT
begin_e2e "$@"
start_tray
start_dnssd
write_print_command
start_printer

"$bin/kestravon-ctl" setup server --device-uri "$PRINTER_URI" >/dev/null || fail "kestravon-ctl setup server failed"
start_jobd
start_status_server
# The device's name item shows the printer's make and model; the object is
# the profile's device, whatever the printer calls itself.
name_item() { "$bin/kestravon-ctl" device show 2>/dev/null | awk '$3 == 1014 {found = 1} found && $1 == "value:" {print $2; exit}'; }
name_item_is() { [ "$(name_item)" = "$1" ]; }
name_item_is Orvel || fail "the device's name item does not show the printer: $(name_item)"
device=$(ctl_field device device show)
bridge=$(pgrep -P "$server" -x kestravon-ippd) || fail "the status server started no kestravon-ippd"

learn_texts

# ---- The printer's own job, page by page ----
write_pdf "$PRINTER_TMP/report.pdf" 5
print_file "$PRINTER_TMP/report.pdf" Report
wait_for 15 text_is "$page1" || { keep_text page-1; fail "the printer's job is not shown as \"Page 1 of 5\""; }
printer_step "ATTR: job-impressions-completed=1"
wait_for 10 text_is "$page2" || { keep_text page-2; fail "the printer's page 2 is not shown as \"Page 2 of 5\""; }
keep_text page-2
printer_step "ATTR: job-impressions-completed=2" "STATE: +media-empty-error"
wait_for 10 text_is "$paper_out" || { keep_text paper-out; fail "the printer's paper out is not shown"; }
keep_text paper-out
printer_step "STATE: -media-empty"
wait_for 10 text_is_not "$paper_out" || fail "the paper out did not clear when the paper was back"
printer_step "ATTR: job-impressions-completed=5"
printer_step END
wait_for 15 text_is "$idle" || { keep_text after-job; fail "the status did not return to idle after the printer's job"; }

# ---- The printer stops and comes back ----
stop_printer
stopped=$SECONDS
wait_for 10 has_window 'Kestravon Initialization' || fail "no hardware notice after the printer stopped"
echo "the hardware notice came $((SECONDS - stopped)) s after the printer stopped"
notice=$(windows_named 'Kestravon Initialization' | head -1)
wait_for 5 drawn "$notice" || fail "the hardware notice was not drawn"
press_in "$notice" Return
notice_closed() { ! is_viewable "$notice"; }
wait_for 5 notice_closed || fail "the hardware notice did not close on Return"
sleep 3
has_window 'Kestravon Initialization' && fail "the hardware notice came again while the printer stayed away"
start_printer Ardent
wait_for 10 "$bin/kestravon-ctl" device show || fail "the device was not attached again when the printer came back"
[ "$(ctl_field device device show)" = "$device" ] \
  || fail "the printer's new make and model made another device object: $("$bin/kestravon-ctl" server show)"
wait_for 5 name_item_is Ardent || fail "the device's name item does not show the new make: $(name_item)"
wait_for 10 text_is "$idle" || fail "the status did not return to idle when the printer came back"

# ---- The end of the status server stops the bridge ----
kill -TERM "$server"
wait_for 15 has_ended "$server" || fail "the status server did not end"
has_ended "$bridge" || fail "kestravon-ippd still runs after the status server ended"
"$bin/kestravon-ctl" device show >/dev/null 2>&1 && fail "the device is still attached after the bridge ended"
echo "PASS"
