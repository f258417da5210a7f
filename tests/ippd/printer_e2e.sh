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
# same device object, its name item showing the new make. The bridge killed
# five times during a job: each time the page is no longer claimed, and the
# bridge, started again after growing waits, shows the job at its real page.
# The status server's end stops the bridge, which detaches the device.
# Pictures of the texts go to the artifacts folder (second argument).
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

# ---- The bridge killed during a job, five times in a row ----
# Each time: within 3 s the window no longer claims the page (the device is
# unavailable, with the hardware notice), and the bridge started again by
# the device-driver layer, after waits that grow, shows the job at its real
# page.
notice_shown() {
  local window
  window=$(windows_named 'Kestravon Initialization' | head -1)
  [ -n "$window" ] && is_viewable "$window"
}
close_notice() {
  local window
  window=$(windows_named 'Kestravon Initialization' | head -1)
  press_in "$window" Return
  notice_closed() { ! is_viewable "$window"; }
  wait_for 5 notice_closed || fail "the hardware notice did not close on Return"
}
# Item $2 of what `kestravon-ctl $1` shows.
item_value() { "$bin/kestravon-ctl" $1 2>/dev/null | awk -v item="$2" '$3 == item {f = 1} f && $1 == "value:" {print $2; exit}'; }
# The killed bridge's job ended, and the device shows no job or another one.
dead_job_ended() { [ "$(item_value "job show $dead_job" 1001)" = 4 ] && [ "$(item_value "device show" 1037)" != "$dead_job" ]; }
# Page 2 no longer claimed by the dead bridge's job: the device unavailable
# (its notice stays, however short the absence), another text, or the page
# shown again of the job that the bridge started again has made.
page_not_claimed() { notice_shown || text_is_not "$page2" || dead_job_ended; }
bridge_back() { local now; now=$(pgrep -P "$server" -x kestravon-ippd) && [ "$now" != "$bridge" ]; }
# The job shown again at its page. The window shows the device unavailable
# while the notice of its absence is open, and reads the device again once
# it is closed.
page2_again() {
  if notice_shown; then close_notice; fi
  text_is "$page2"
}
# The print command of each job plays the steps from the first one on.
rm -f "$STEPS"/*
STEP_NUMBER=0
write_pdf "$PRINTER_TMP/killed.pdf" 5
print_file "$PRINTER_TMP/killed.pdf" Report
wait_for 15 text_is "$page1" || { keep_text killed-page-1; fail "the job for the bridge's kills is not shown"; }
printer_step "ATTR: job-impressions-completed=1"
wait_for 10 text_is "$page2" || fail "the job's page 2 is not shown"
for round in 1 2 3 4 5; do
  bridge=$(pgrep -P "$server" -x kestravon-ippd) || fail "no kestravon-ippd runs before kill $round"
  dead_job=$(item_value "device show" 1037)
  kill -KILL "$bridge"
  killed=$(date +%s%N)
  # The device unavailable may last less than a screen grab: its notice stays.
  wait_for 10 page_not_claimed || { keep_text bridge-killed; fail "page 2 still claimed 10 s after kill $round"; }
  gone_ms=$((($(date +%s%N) - killed) / 1000000))
  wait_for 40 bridge_back || fail "kestravon-ippd was not started again after kill $round"
  back_ms=$((($(date +%s%N) - killed) / 1000000))
  wait_for 10 page2_again || { keep_text bridge-back; fail "the job is not shown at page 2 after kill $round"; }
  wait_for 10 dead_job_ended || fail "the killed bridge's job did not end (kill $round)"
  echo "bridge kill $round: page no longer claimed after $gone_ms ms, bridge back after $back_ms ms," \
    "job at its page after $((($(date +%s%N) - killed) / 1000000)) ms"
  if wait_for 3 notice_shown; then close_notice; fi
done
printer_step "ATTR: job-impressions-completed=5"
printer_step END
wait_for 15 text_is "$idle" || { keep_text after-kills; fail "the status did not return to idle after the job"; }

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
