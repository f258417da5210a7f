#!/usr/bin/env bash
# End to end with a printer reached over TLS: ippeveprinter serving ipps://
# with a self-signed certificate made in the test's folder (see
# printer_lib.sh), followed by the real kestravon-ippd on a real
# kestravon-jobd. The first connection records the printer's key (the
# SHA-256 of its public key, as openssl computes it from the certificate)
# in known_printers beside the profile, and a job's pages reach the device.
# The printer started again with a new key: the bridge refuses it with one
# sentence naming the printer, the file and the command that accepts the
# new key, says it once, and leaves the device unattached; the recorded key
# stays. `kestravon-ctl printers trust --replace` replaces it only when
# confirmed (nothing typed, or another fingerprint: refused); once it is,
# the bridge follows the printer again by itself and shows its next job.
# Nothing of the private key reaches the bridge's output.
source "$(dirname "$0")/printer_lib.sh"
source "$(dirname "$0")/../e2e/lib.sh"
trap 'printer_cleanup; e2e_cleanup' EXIT
bin=$1
# The job server keeps its database in the test's folder, as begin_e2e has
# it (this test needs no display), and libcups its files in a home of the
# test's own.
export XDG_DATA_HOME=$E2E_TMP/data HOME=$E2E_TMP/home
mkdir -p "$HOME"
command -v openssl >/dev/null || ippd_skip "openssl is not installed"
start_dnssd
write_print_command

# A new key and self-signed certificate for localhost in the folder $1, as
# ippeveprinter -K reads them; prints the key's fingerprint.
make_printer_key() {
  mkdir -p "$1"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost -keyout "$1/localhost.key" -out "$1/localhost.crt" 2>"$1/openssl.err" \
    || fail "openssl made no certificate: $(cat "$1/openssl.err")"
  openssl x509 -in "$1/localhost.crt" -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -c \
    | sed 's/.*= //' | tr a-f A-F | sed 's/^/SHA256:/'
}

IPPS_URI=ipps://localhost:$PRINTER_PORT/ipp/print
known=$E2E_TMP/known_printers
bridge_log=$E2E_TMP/bridge.err
first_key=$(make_printer_key "$PRINTER_TMP/keys-1")
PRINTER_KEYS=$PRINTER_TMP/keys-1 start_printer

"$bin/kestravon-ctl" setup server --device-uri "$IPPS_URI" >/dev/null || fail "kestravon-ctl setup server failed"
start_jobd
"$bin/kestravon-ippd" "$IPPS_URI" 2>"$bridge_log" &
bridge=$!
E2E_PIDS+=("$bridge")

# Item $2 of what `kestravon-ctl $1` shows.
item_value() { "$bin/kestravon-ctl" $1 2>/dev/null | awk -v item="$2" '$3 == item {f = 1} f && $1 == "value:" {print $2; exit}'; }
attached() { "$bin/kestravon-ctl" device show >/dev/null 2>&1; }
# The device's print job (kept in `job`) is at page $1 of $2.
job_at_page() {
  job=$(item_value "device show" 1037)
  [ -n "$job" ] && [ "$job" != 0 ] && [ "$(item_value "job show $job" 1005)" = "$1" ] \
    && [ "$(item_value "job show $job" 1004)" = "$2" ]
}
# The device prints no more (activity bit 0x01 clear).
job_ended() {
  local word
  word=$(item_value "device show" 1033)
  [[ "$word" =~ ^[0-9]+$ ]] && [ $((word & 1)) = 0 ]
}
# Prints a job of three pages and follows it through pages 1 and 2 to its end.
print_and_follow() {
  rm -f "$STEPS"/*
  STEP_NUMBER=0
  write_pdf "$PRINTER_TMP/report.pdf" 3
  print_file "$PRINTER_TMP/report.pdf" "Report $1"
  wait_for 15 job_at_page 1 3 || fail "$1: the printer's job is not shown at page 1 of 3: $(tail -3 "$bridge_log")"
  printer_step "ATTR: job-impressions-completed=1"
  wait_for 10 job_at_page 2 3 || fail "$1: the printer's page 2 is not shown"
  printer_step "ATTR: job-impressions-completed=3"
  printer_step END
  wait_for 15 job_ended || fail "$1: the printer's job did not end on the device"
}

# ---- First use: the key recorded, the printer followed ----
wait_for 10 attached || fail "the bridge did not attach the device over ipps://: $(cat "$bridge_log")"
[ "$(item_value "device show" 1014)" = Orvel ] || fail "the device does not show the printer over ipps://"
grep -qx "localhost:$PRINTER_PORT $first_key" "$known" || fail "the printer's key is not recorded: $(cat "$known" 2>&1)"
[ "$(stat -c %a "$known")" = 600 ] || fail "known_printers is not mode 600: $(stat -c %a "$known")"
grep -q "recorded the key $first_key of the printer at localhost:$PRINTER_PORT in $known" "$bridge_log" \
  || fail "the bridge did not say it recorded the key: $(cat "$bridge_log")"
print_and_follow "first key"

# ---- A new key: refused, said once, the device left unattached ----
stop_printer
second_key=$(make_printer_key "$PRINTER_TMP/keys-2")
[ "$second_key" != "$first_key" ] || fail "openssl made the same key twice"
PRINTER_KEYS=$PRINTER_TMP/keys-2 start_printer
refusal="kestravon-ippd: not following the printer: the printer at localhost:$PRINTER_PORT ($IPPS_URI) shows the"
refusal+=" key $second_key, not the one recorded for it in $known ($first_key); if its certificate was made anew, check"
refusal+=" its key and run kestravon-ctl printers trust $IPPS_URI --replace, otherwise someone may be in between."
refused() { grep -qxF "$refusal" "$bridge_log"; }
wait_for 15 refused || fail "the bridge did not refuse the new key in one sentence: $(tail -3 "$bridge_log")"
sleep 3
attached && fail "the device is attached for a printer whose key changed"
[ "$(grep -cF "shows the key $second_key" "$bridge_log")" = 1 ] || fail "the refusal was said more than once"
grep -qx "localhost:$PRINTER_PORT $first_key" "$known" || fail "the recorded key changed by itself: $(cat "$known")"
kill -0 "$bridge" 2>/dev/null || fail "the bridge ended on the changed key"

# ---- Accepting the new key: only once confirmed ----
"$bin/kestravon-ctl" printers trust "$IPPS_URI" >/dev/null 2>"$E2E_TMP/trust.err" \
  && fail "printers trust replaced a key without --replace"
grep -q "give --replace" "$E2E_TMP/trust.err" || fail "printers trust did not say how: $(cat "$E2E_TMP/trust.err")"
"$bin/kestravon-ctl" printers trust "$IPPS_URI" --replace </dev/null >/dev/null 2>&1 \
  && fail "printers trust --replace replaced a key that nobody confirmed"
"$bin/kestravon-ctl" printers trust "$IPPS_URI" --replace --fingerprint "$first_key" >/dev/null 2>&1 \
  && fail "printers trust --replace took another fingerprint than the printer's"
grep -qx "localhost:$PRINTER_PORT $first_key" "$known" || fail "a refused trust changed the file: $(cat "$known")"
recorded=$("$bin/kestravon-ctl" printers trust "$IPPS_URI" --replace --fingerprint "$second_key" --json) \
  || fail "printers trust --replace --fingerprint failed"
grep -q '"recorded":"replaced"' <<<"$recorded" || fail "printers trust did not replace the key: $recorded"
grep -qx "localhost:$PRINTER_PORT $second_key" "$known" || fail "the new key is not recorded: $(cat "$known")"
[ "$(grep -c "localhost:$PRINTER_PORT" "$known")" = 1 ] || fail "the printer has two lines: $(cat "$known")"

# ---- Followed again, by itself ----
wait_for 15 attached || fail "the bridge did not follow the printer again after its key was accepted"
print_and_follow "new key"

# The private keys never reach the bridge's output.
for folder in keys-1 keys-2; do
  grep -v -- '-----' "$PRINTER_TMP/$folder/localhost.key" >"$PRINTER_TMP/$folder/key-lines"
  if grep -qFf "$PRINTER_TMP/$folder/key-lines" "$bridge_log"; then
    fail "the bridge's output holds the private key of $folder"
  fi
done
kill -0 "$bridge" 2>/dev/null || fail "the bridge ended: $(tail -3 "$bridge_log")"
echo "PASS"
