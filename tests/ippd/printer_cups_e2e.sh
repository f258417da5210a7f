#!/usr/bin/env bash
# End to end with a real printer behind a CUPS queue: ippeveprinter and a
# private cupsd on loopback with a queue for it (see printer_lib.sh); the
# bridge follows the queue's URI, as a person who found it with lpstat -v
# does. A 5-page PDF printed through the queue shows "Printing... Report"
# with "Page 2 of 5"; paper out at page 3 (which the queue passes on as a
# warning) shows "Attention:  Printer is out of paper." and clears when the
# paper is back; the job's end returns to idle. Each text is compared with
# the one that the same job played by kestravon-ctl shows. The bridge follows
# the queue by its notifications, asking nothing else while nothing changes,
# and cancels its subscription when it ends. Skipped (77) with a sentence
# where cupsd cannot run.
source "$(dirname "$0")/printer_lib.sh"
source "$(dirname "$0")/../e2e/lib.sh"
trap 'printer_cleanup; e2e_cleanup' EXIT
begin_e2e "$@"
start_dnssd
write_print_command
start_printer
start_cups_queue
start_tray

"$bin/kestravon-ctl" setup server --device-uri "$QUEUE_URI" >/dev/null || fail "kestravon-ctl setup server failed"
start_jobd
start_status_server
pgrep -P "$server" -x kestravon-ippd >/dev/null || fail "the status server started no kestravon-ippd"
learn_texts

# The queue passes on the pages done, but not the printer's total: the job
# tells it, as a client that counted its pages does. This machine has no
# CUPS filters, so the PDF goes as one ready for the printer.
write_pdf "$PRINTER_TMP/report.pdf" 5
print_file "$PRINTER_TMP/report.pdf" Report "$QUEUE_URI" application/vnd.cups-pdf 5
# The queue asks the printer after 1, 2, 3, 5 and 8 s, then again after 1 s:
# each change takes up to 8 s to reach it.
printer_step "ATTR: job-impressions-completed=1"
wait_for 20 text_is "$page2" || { keep_text page-2; fail "the queue's job is not shown as \"Page 2 of 5\""; }
keep_text queue-page-2
printer_step "ATTR: job-impressions-completed=2" "STATE: +media-empty-error"
wait_for 20 text_is "$paper_out" || { keep_text paper-out; fail "the queue's paper out is not shown"; }
keep_text queue-paper-out
printer_step "STATE: -media-empty"
wait_for 20 text_is_not "$paper_out" || fail "the queue's paper out did not clear when the paper was back"
printer_step "ATTR: job-impressions-completed=5"
printer_step END
wait_for 25 text_is "$idle" || { keep_text after-job; fail "the status did not return to idle after the queue's job"; }

# ---- The queue's notifications ----
# The queue takes subscriptions: while nothing changes, the bridge asks only
# for its notifications; it cancels its subscription when it ends.
requests=$PRINTER_TMP/cups/log/access_log
grep -q 'Create-Printer-Subscriptions successful-ok' "$requests" || fail "the bridge did not subscribe to the queue"
sleep 3  # past the look a second after the job's last change
seen=$(wc -l <"$requests")
sleep 2
idle_requests=$(tail -n +"$((seen + 1))" "$requests")
grep -q 'Get-Notifications' <<<"$idle_requests" || fail "the bridge did not ask for the queue's notifications"
grep -E 'Get-Printer-Attributes|Get-Jobs' <<<"$idle_requests" \
  && fail "the bridge asked for the queue's state while nothing changed"
kill -TERM "$server"
wait_for 15 has_ended "$server" || fail "the status server did not end"
grep -q 'Cancel-Subscription successful-ok' "$requests" || fail "the bridge left its subscription behind"
echo "PASS"
