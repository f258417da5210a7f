#!/usr/bin/env bash
# The printer bridge's cost and delay, measured on the real programs with
# ippeveprinter on loopback (as in tests/ippd, inside namespaces of its own;
# needs root): prints figures, asserts nothing.
#   bench/printer_bridge_bench.sh BIN [IDLE_SECONDS] [PAGES]
# - idle: kestravon-ippd following an idle printer for IDLE_SECONDS (default
#   60): the IPP requests it made (counted in ippeveprinter's log) and the CPU
#   time it used, both per minute;
# - page changes: a job of PAGES pages (default 8) moved one page at a time at
#   the printer; for each change the delay until the job's page item changed
#   on the job server, and until the status window's text changed.
source "$(dirname "$0")/../tests/ippd/printer_lib.sh"
source "$(dirname "$0")/../tests/e2e/lib.sh"
trap 'printer_cleanup; e2e_cleanup' EXIT
idle_seconds=${2:-60}
pages=${3:-8}
begin_e2e "$1"
start_tray
start_dnssd
write_print_command
start_printer
ippeveprinter_log=$PRINTER_TMP/printer.log
"$bin/kestravon-ctl" setup server --device-uri "$PRINTER_URI" >/dev/null || fail "kestravon-ctl setup server failed"
start_jobd
start_status_server
bridge=$(pgrep -P "$server" -x kestravon-ippd) || fail "the status server started no kestravon-ippd"

now_ms() { date +%s%3N; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
requests() { grep -c -E '^[^ ]+ (Get-Printer-Attributes|Get-Jobs|Get-Job-Attributes|Get-Notifications|Create-Printer-Subscriptions?) ' "$ippeveprinter_log" || true; }

# ---- Idle ----
sleep 2
ticks0=$(cpu_ticks "$bridge")
requests0=$(requests)
start=$(now_ms)
sleep "$idle_seconds"
elapsed=$(($(now_ms) - start))
ticks=$(($(cpu_ticks "$bridge") - ticks0))
made=$(($(requests) - requests0))
hz=$(getconf CLK_TCK)
awk -v r="$made" -v t="$ticks" -v hz="$hz" -v ms="$elapsed" 'BEGIN {
  printf "idle: %.1f IPP requests per minute, %.1f ms of CPU per minute (over %.1f s)\n",
         r * 60000 / ms, t * 1000 / hz * 60000 / ms, ms / 1000 }'

# ---- Page changes ----
text_area=230x24+40+19
text_now() { import -window "$(status_window)" -crop "$text_area" +repage png:- 2>/dev/null | md5sum | cut -d' ' -f1; }
job_at_page() { "$bin/kestravon-ctl" job show "$1" 2>/dev/null | grep -A4 'item: 1005' | grep -q "value: $2\$"; }
job_id() { "$bin/kestravon-ctl" device show --json | python3 -c 'import json, sys
d = json.load(sys.stdin); print(next(i["value"] for i in d["items"] if i["item"] == 1037))'; }

write_pdf "$PRINTER_TMP/bench.pdf" "$pages"
print_file "$PRINTER_TMP/bench.pdf" Bench
printing() { [ "$("$bin/kestravon-ctl" device show --json | python3 -c 'import json, sys
print(next(i["value"] for i in json.load(sys.stdin)["items"] if i["item"] == 1033))')" != 0 ]; }
wait_for 15 printing || fail "the job did not start"
job=$(job_id)
sleep 4  # the job monitor's first passes
server_delays=()
window_delays=()
for page in $(seq 2 "$pages"); do
  before=$(text_now)
  start=$(now_ms)
  printer_step "ATTR: job-impressions-completed=$((page - 1))"
  # The window reads the job server, so the server's change comes first:
  # a tight loop for it, then the slower one that reads the window.
  until job_at_page "$job" "$page"; do
    [ $(($(now_ms) - start)) -lt 10000 ] || fail "page $page did not reach the job server within 10 s"
    sleep 0.01
  done
  server_delays+=($(($(now_ms) - start)))
  until [ "$(text_now)" != "$before" ]; do
    [ $(($(now_ms) - start)) -lt 10000 ] || fail "page $page did not reach the window within 10 s"
  done
  window_delays+=($(($(now_ms) - start)))
  sleep 0.$((RANDOM % 10))  # changes at every phase of the bridge's and the monitor's polls
done
printer_step END
summary() {
  printf '%s\n' "${@:2}" | sort -n | awk -v what="$1" '{v[NR] = $1; s += $1}
    END {printf "%s: mean %d ms, median %d ms, max %d ms (%d page changes)\n", what, s / NR, v[int((NR + 1) / 2)], v[NR], NR}'
}
summary "page change at the printer -> job server" "${server_delays[@]}"
summary "page change at the printer -> status window" "${window_delays[@]}"
