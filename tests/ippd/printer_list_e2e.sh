#!/usr/bin/env bash
# `kestravon-ctl printers` on the real road: ippeveprinter announced through
# the test's own avahi-daemon (on the system bus of the test's own mount
# namespace, which is where libcups looks for it: nothing reaches the host's
# bus or network) and a queue of the test's own cupsd (CUPS_SERVER). Both
# are listed, numbered, the queue with its queue URI and the printer with
# the ipp(s):// URI its announcement resolves to, in text and in JSON;
# `setup server --device-uri` takes a number or a name of that list for its
# URI, keeps a URI as it is, and refuses a number or name that matches
# nothing with one sentence and exit status 1, leaving the profile alone.
source "$(dirname "$0")/printer_lib.sh"
source "$(dirname "$0")/../e2e/lib.sh"
trap 'printer_cleanup; e2e_cleanup' EXIT
bin=$1
# libcups reads the user's lpoptions and client.conf from the home folder.
export HOME=$E2E_TMP/home
mkdir -p "$HOME"
start_dnssd
write_print_command
start_printer
start_cups_queue
export CUPS_SERVER=localhost:$CUPS_PORT

py=/usr/bin/python3
# Field $2 of the printer numbered $1 in `printers --json`; "missing" when none.
listed_field() {
  "$py" -c 'import json, sys
p = [e for e in json.loads(sys.argv[1])["printers"] if e["number"] == int(sys.argv[2])]
print(p[0][sys.argv[3]] if p else "missing")' "$listing" "$1" "$2"
}
both_listed() {
  listing=$("$bin/kestravon-ctl" printers --json) || return 1
  [ "$(listed_field 2 name)" = Kestravon_Test ]
}
# The printer's announcement may reach avahi a moment after it answers.
wait_for 20 both_listed || fail "printers does not list the queue and the printer: $listing"
queue_uri=$QUEUE_URI
printer_uri=$(listed_field 2 uri)
[ "$(listed_field 1 name)" = Kestravon ] || fail "the queue is not number 1: $listing"
[ "$(listed_field 1 kind)" = queue ] && [ "$(listed_field 1 uri)" = "$queue_uri" ] \
  || fail "the queue is not listed with its queue URI: $listing"
[ "$(listed_field 2 kind)" = printer ] && [ "$(listed_field 2 info)" = "Kestravon Test" ] \
  || fail "the announced printer is not listed as a printer: $listing"
[[ "$printer_uri" =~ ^ipps?://localhost:$PRINTER_PORT/ipp/print$ ]] \
  || fail "the announced printer's URI is not resolved to its address: $printer_uri"
[ "$(listed_field 3 name)" = missing ] || fail "more than the queue and the printer are listed: $listing"
text=$("$bin/kestravon-ctl" printers) || fail "printers failed"
grep -qx "1  Kestravon  $queue_uri  (CUPS queue)" <<<"$text" || fail "the text does not number the queue: $text"
grep -qx "2  Kestravon_Test  $printer_uri" <<<"$text" || fail "the text does not number the printer: $text"

# ---- setup server --device-uri: a number, a name, a URI, or nothing found ----
stored() { awk -F' *= *' '$1 == "Device URI" {print $2}' "$KESTRAVON_PROFILE"; }
while IFS='|' read -r given expected; do
  report=$("$bin/kestravon-ctl" setup server --device-uri "$given" --json) || fail "--device-uri $given was refused"
  expected=$(eval echo "$expected")
  grep -qF "\"deviceUri\":\"$expected\"" <<<"$report" || fail "--device-uri $given reports: $report"
  [ "$(stored)" = "$expected" ] || fail "--device-uri $given stored $(stored), not $expected"
done <<'CASES'
1|$queue_uri
2|$printer_uri
kestravon|$queue_uri
Kestravon_Test|$printer_uri
ipp://office-printer.local:631/ipp/print|ipp://office-printer.local:631/ipp/print
CASES
before=$(stored)
for given in 3 0 Nobody; do
  if "$bin/kestravon-ctl" setup server --device-uri "$given" >/dev/null 2>"$E2E_TMP/refused.err"; then
    fail "--device-uri $given, which matches nothing, was taken"
  else
    status=$?
  fi
  [ "$status" = 1 ] || fail "--device-uri $given ended with $status, not 1"
  grep -qx "kestravon-ctl: --device-uri $given is no ipp:// or ipps:// URI, and no number or name of the 2 printers kestravon-ctl printers lists." \
    "$E2E_TMP/refused.err" || fail "--device-uri $given is refused with: $(cat "$E2E_TMP/refused.err")"
  [ "$(stored)" = "$before" ] || fail "a refused --device-uri $given changed the profile: $(stored)"
done
echo "PASS"
