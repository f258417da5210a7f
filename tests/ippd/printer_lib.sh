# Shared helpers of the tests with a real IPP printer: ippeveprinter (the
# CUPS project's IPP Everywhere printer) on loopback, inside a network
# namespace of the test's own (only its loopback) and a mount namespace in
# which a private system bus and avahi-daemon run for it, since ippeveprinter
# needs DNS-SD to start. Source it first: it runs the calling script again
# inside the namespaces, or ends it with status 77 (skipped) and a sentence
# saying why it cannot run here.
#
# The printer prints with a script that the test drives step by step: each
# `printer_step LINE...` hands lines (ATTR: and STATE: lines of ippeveprinter's
# print command protocol) to the job being printed, in order.

ippd_skip() { echo "SKIP: $*"; exit 77; }

if [ -z "${KV_PRINTER_NAMESPACE:-}" ]; then
  [ "$(id -u)" = 0 ] || ippd_skip "needs root for a private network namespace, system bus and avahi-daemon"
  for tool in ippeveprinter ipptool avahi-daemon dbus-daemon unshare ip; do
    command -v "$tool" >/dev/null || ippd_skip "$tool is not installed (scripts/install-deps.sh installs it)"
  done
  unshare --net --mount --propagation private true 2>/dev/null \
    || ippd_skip "no private network and mount namespace can be made here"
  KV_PRINTER_NAMESPACE=1 exec unshare --net --mount --propagation private -- "$BASH" "$0" "$@"
fi

PRINTER_TMP=$(mktemp -d /tmp/kv-printer.XXXXXX)
PRINTER_PIDS=()
# SIGTERM, and SIGKILL for a process still there after 2 s (an avahi-daemon
# was once seen spinning, deaf to SIGTERM, once its namespace was left).
# Only a process in this test's own network namespace is signalled: the pid
# of one that ended may by now be another program's.
end_process() {
  [ "$(readlink "/proc/$1/ns/net" 2>/dev/null)" = "$(readlink /proc/self/ns/net)" ] || return 0
  kill "$1" 2>/dev/null || return 0
  local i
  for i in $(seq 20); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
}

# Ends what the helpers started; run it before lib.sh's cleanup, which waits
# for every child.
printer_cleanup() {
  local p
  for p in "${PRINTER_PIDS[@]}" "$(cat "$PRINTER_TMP/avahi.pid" 2>/dev/null)" \
           "$(cat "$PRINTER_TMP/dbus.pid" 2>/dev/null)"; do
    [ -n "$p" ] && end_process "$p"
  done
  rm -rf "$PRINTER_TMP"
}

# Loopback, then a system bus and avahi-daemon on tmpfs over their run
# folders (only this mount namespace sees them), announcing on loopback only.
start_dnssd() {
  ip link set lo up || ippd_skip "loopback cannot be brought up in the namespace"
  mkdir -p /run/dbus /run/avahi-daemon
  mount -t tmpfs tmpfs /run/dbus && mount -t tmpfs tmpfs /run/avahi-daemon \
    || ippd_skip "no tmpfs can be mounted in the namespace"
  dbus-daemon --system --fork --print-pid >"$PRINTER_TMP/dbus.pid" 2>"$PRINTER_TMP/dbus.err" \
    || ippd_skip "the system bus did not start: $(cat "$PRINTER_TMP/dbus.err")"
  cat >"$PRINTER_TMP/avahi.conf" <<'CONF'
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF
  avahi-daemon -f "$PRINTER_TMP/avahi.conf" --no-chroot --no-drop-root --no-rlimits \
    >"$PRINTER_TMP/avahi.log" 2>&1 &
  echo $! >"$PRINTER_TMP/avahi.pid"
  # Up is serving on the system bus: ippeveprinter gives up (an assertion)
  # when the daemon's pid file is there but its bus name is not yet.
  local i
  for i in $(seq 100); do
    avahi_serves && return 0
    sleep 0.1
  done
  ippd_skip "avahi-daemon did not start: $(tail -3 "$PRINTER_TMP/avahi.log")"
}
# avahi-daemon answers on the system bus and is running (server state 2).
avahi_serves() {
  dbus-send --system --print-reply --dest=org.freedesktop.Avahi / org.freedesktop.Avahi.Server.GetState \
    2>/dev/null | grep -q 'int32 2'
}

PRINTER_PORT=8631
PRINTER_URI=ipp://localhost:$PRINTER_PORT/ipp/print
STEPS=$PRINTER_TMP/steps

# The print command: counts the PDF's pages and tells the printer the total,
# then plays the steps the test hands it, one file each, until "END"; it
# gives up once the test's folder is gone (a test that failed mid-job).
write_print_command() {
  mkdir -p "$STEPS"
  cat >"$PRINTER_TMP/print-command" <<SCRIPT
#!/bin/sh
steps=$STEPS
echo "ATTR: job-impressions=\$(grep -c '/Type /Page\$' "\$1")" >&2
n=1
while :; do
  while [ ! -f "\$steps/\$n" ]; do [ -d "\$steps" ] || exit 1; sleep 0.05; done
  grep -q '^END\$' "\$steps/\$n" && exit 0
  cat "\$steps/\$n" >&2
  n=\$((n + 1))
done
SCRIPT
  chmod +x "$PRINTER_TMP/print-command"
  STEP_NUMBER=0
}

# Hands the lines given to the running print command, as its next step.
printer_step() {
  STEP_NUMBER=$((STEP_NUMBER + 1))
  printf '%s\n' "$@" >"$STEPS/.next" && mv "$STEPS/.next" "$STEPS/$STEP_NUMBER"
}

# A printer with supplies, for start_printer: an attributes file with four
# toners (yellow of unknown level) and a waste box, and a print command that
# uses one percent of black per page and tells it ("ATTR: marker-levels=...").
# A level in the file "refill" is a new cartridge put in before the job. A
# job ends when the test has seen it (the file "go"), as a real printer's
# takes its time, or once the test's folder is gone. Such a printer takes
# PWG raster (not PDF), which the print command does not look into: it
# counts the pages as in a PDF.
write_supplies_printer() {
  PRINTER_ATTRIBUTES=$PRINTER_TMP/supplies.conf
  cat >"$PRINTER_ATTRIBUTES" <<'CONF'
ATTR text printer-make-and-model "Orvel LaserBench"
ATTR collection media-col-default {
  MEMBER collection media-size {
    MEMBER integer x-dimension 21590
    MEMBER integer y-dimension 27940
  }
}
ATTR name marker-names "Cyan toner","Magenta toner","Yellow toner","Black toner","Waste toner box"
ATTR name marker-colors "#00FFFF","#FF00FF","#FFFF00","#000000","none"
ATTR keyword marker-types "tonerCartridge","toner-cartridge","toner-cartridge","toner-cartridge","waste-toner"
ATTR integer marker-levels 60,55,-2,12,20
ATTR integer marker-low-levels 10,10,10,10,0
ATTR integer marker-high-levels 100,100,100,100,90
CONF
  echo 12 >"$PRINTER_TMP/black"
  cat >"$PRINTER_TMP/print-command" <<SCRIPT
#!/bin/sh
tmp=$PRINTER_TMP
black=\$(cat "\$tmp/black")
if [ -f "\$tmp/refill" ]; then black=\$(cat "\$tmp/refill"); rm -f "\$tmp/refill"; fi
pages=\$(grep -c '/Type /Page\$' "\$1")
echo "ATTR: job-impressions=\$pages" >&2
done=0
while [ \$done -lt \$pages ]; do
  done=\$((done + 1))
  [ "\$black" -gt 0 ] && black=\$((black - 1))
  echo "ATTR: marker-levels=60,55,-2,\$black,20" >&2
  echo "ATTR: job-impressions-completed=\$done" >&2
done
echo "\$black" >"\$tmp/black"
while [ ! -f "\$tmp/go" ]; do [ -d "\$tmp" ] || exit 1; sleep 0.05; done
rm -f "\$tmp/go"
SCRIPT
  chmod +x "$PRINTER_TMP/print-command"
}

# Every call of the CUPS tools has a time limit: one that hangs (a daemon
# that accepts but does not answer) fails, and the caller tries again or
# says so.
printer_answers() { timeout 5 ipptool -q "$PRINTER_URI" get-printer-attributes.test; }

# ippeveprinter on loopback as "Kestravon Test", made by "Orvel" (or $1)
# model "LaserBench"; or, with PRINTER_ATTRIBUTES naming an attributes file,
# the printer that file describes (its make and model included); with
# PRINTER_KEYS naming a folder, serving TLS with the localhost.crt and
# localhost.key there; sets `printer`.
# It is up when it answers and is still there a moment later; one that went
# away meanwhile is started again, three times at most.
start_printer() {
  local try i what=(-M "${1:-Orvel}" -m LaserBench -f application/pdf)
  [ -n "${PRINTER_ATTRIBUTES:-}" ] && what=(-a "$PRINTER_ATTRIBUTES")
  [ -n "${PRINTER_KEYS:-}" ] && what+=(-K "$PRINTER_KEYS")
  for try in 1 2 3; do
    ippeveprinter -p "$PRINTER_PORT" -n localhost "${what[@]}" -c "$PRINTER_TMP/print-command" \
      -d "$PRINTER_TMP" "Kestravon Test" >>"$PRINTER_TMP/printer.log" 2>&1 &
    printer=$!
    PRINTER_PIDS+=("$printer")
    for i in $(seq 100); do
      kill -0 "$printer" 2>/dev/null || break
      if printer_answers >/dev/null 2>&1; then
        sleep 0.5
        kill -0 "$printer" 2>/dev/null && printer_answers >/dev/null 2>&1 && return 0
        break
      fi
      sleep 0.1
    done
    stop_printer
  done
  echo "FAIL: ippeveprinter did not start and stay up: $(tail -5 "$PRINTER_TMP/printer.log")" >&2
  exit 1
}

stop_printer() {
  kill "$printer" 2>/dev/null || true
  wait "$printer" 2>/dev/null || true
}

# A PDF of $2 pages at $1 (the print command counts its page objects).
write_pdf() {
  local i
  {
    echo '%PDF-1.4'
    echo "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj"
    printf '2 0 obj << /Type /Pages /Count %d /Kids [' "$2"
    for i in $(seq "$2"); do printf ' %d 0 R' $((i + 2)); done
    echo ' ] >> endobj'
    for i in $(seq "$2"); do
      printf '%d 0 obj << /Parent 2 0 R /MediaBox [0 0 612 792]\n/Type /Page\n>> endobj\n' $((i + 2))
    done
    echo 'trailer << /Root 1 0 R >>'
    echo '%%EOF'
  } >"$1"
}

# Sends the PDF $1 as a job named $2 with ipptool, without waiting for it:
# to the printer, or to the URI $3 as document format $4, telling its $5
# pages when given.
print_file() {
  local uri=${3:-$PRINTER_URI} format=${4:-application/pdf}
  local pages=${5:+ATTR integer job-impressions $5}
  cat >"$PRINTER_TMP/print.test" <<TEST
{
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name \$user
  ATTR name job-name "$2"
  ATTR mimeMediaType document-format $format
  $pages
  FILE $1
  STATUS successful-ok
}
TEST
  timeout 30 ipptool -q "$uri" "$PRINTER_TMP/print.test" || { echo "FAIL: $uri refused the job" >&2; exit 1; }
}

CUPS_PORT=8632
QUEUE_URI=ipp://localhost:$CUPS_PORT/printers/Kestravon

# A private cupsd: its configuration, spool, cache, state and logs in the
# test's folder, listening on loopback in the namespace only, sharing and
# browsing nothing, and letting anyone do anything (nobody else reaches it);
# then the queue "Kestravon" for the printer, made from what the printer
# says of itself (IPP Everywhere, no driver), or with `raw` a queue that
# passes documents on as they are (for a printer that tells too little of
# itself for IPP Everywhere). Ends the script with 77 where
# cupsd is missing or does not start.
start_cups_queue() {
  local tool
  for tool in cupsd lpadmin lpstat; do
    command -v "$tool" >/dev/null || ippd_skip "$tool is not installed (scripts/install-deps.sh installs it)"
  done
  local cups=$PRINTER_TMP/cups
  mkdir -p "$cups/spool" "$cups/tmp" "$cups/cache" "$cups/state" "$cups/log"
  # cupsd runs the ipp backend as user lp, which must reach these folders.
  chmod 711 "$PRINTER_TMP"
  cat >"$cups/cupsd.conf" <<CONF
Listen localhost:$CUPS_PORT
Browsing No
WebInterface No
LogLevel info
AccessLogLevel all
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cat >"$cups/cups-files.conf" <<CONF
ServerRoot $cups
RequestRoot $cups/spool
TempDir $cups/tmp
CacheDir $cups/cache
StateDir $cups/state
ErrorLog $cups/log/error_log
AccessLog $cups/log/access_log
PageLog $cups/log/page_log
CONF
  cupsd -f -c "$cups/cupsd.conf" -s "$cups/cups-files.conf" >"$cups/log/cupsd.out" 2>&1 &
  PRINTER_PIDS+=($!)
  local i
  for i in $(seq 100); do
    timeout 5 lpstat -h "localhost:$CUPS_PORT" -r 2>/dev/null | grep -q 'is running' && break
    [ "$i" = 100 ] && ippd_skip "cupsd did not start: $(tail -3 "$cups/log/cupsd.out" "$cups/log/error_log" 2>/dev/null)"
    sleep 0.1
  done
  local model=(-m everywhere)
  [ "${1:-}" = raw ] && model=()
  timeout 30 lpadmin -h "localhost:$CUPS_PORT" -p Kestravon -v "$PRINTER_URI" "${model[@]}" -E \
    || { echo "FAIL: lpadmin made no queue for the printer: $(tail -3 "$cups/log/error_log")" >&2; exit 1; }
}

# The texts that the same job played by kestravon-ctl shows, as fingerprints
# of the text panel: `idle`, `page1` and `page2` ("Printing... Report",
# "Page 1 of 5", "Page 2 of 5") and `paper_out`.
learn_texts() {
  sleep 2  # past the first server event, whose refresh repaints the window
  idle=$(next_text) || fail "the status text did not settle"
  keep_text expected-idle
  # Pages of 4 s: each page's text stays for two passes of the job monitor,
  # so a loaded machine cannot miss one.
  "$bin/kestravon-ctl" job print --name Report --pages 5 --interval-ms 4000 --detach >/dev/null \
    || fail "kestravon-ctl job print failed"
  page1=$(next_text "$idle") || fail "the played job is not shown"
  keep_text expected-page-1
  page2=$(next_text "$idle" "$page1") || fail "the played job's page 2 is not shown"
  keep_text expected-page-2
  wait_for 25 text_is "$idle" || fail "the played job did not end"
  "$bin/kestravon-ctl" device bits 1036 --set 0x40 >/dev/null || fail "kestravon-ctl device bits failed"
  paper_out=$(next_text "$idle") || fail "the played paper out is not shown"
  keep_text expected-paper-out
  "$bin/kestravon-ctl" device bits 1036 --clear 0x40 >/dev/null || fail "kestravon-ctl device bits failed"
  wait_for 10 text_is "$idle" || fail "the played paper out did not clear"
}
