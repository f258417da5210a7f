#!/usr/bin/env bash
# The job history's bound on the real programs: kestravon-jobd with its
# default history (the newest 500 finished jobs per device) and JOBS print
# jobs (default 20000) played one after another by kestravon-ctl, PARALLEL
# at a time (default 4). Every STEP jobs (default 1000) it prints the jobs
# done, the objects in the database by kind, and the database's size with
# its write-ahead log: flat once the bound is reached. Prints figures,
# asserts nothing.
#   bench/job_history_bench.sh BIN [JOBS] [PARALLEL] [STEP]
set -euo pipefail
bin=$1
jobs=${2:-20000}
parallel=${3:-4}
step=${4:-1000}
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed (apt-get install sqlite3)" >&2; exit 1; }
tmp=$(mktemp -d /tmp/kv-history-bench.XXXXXX)
jobd=""
cleanup() {
  if [ -n "$jobd" ]; then kill "$jobd" 2>/dev/null || true; wait "$jobd" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
export KESTRAVON_PROFILE=$tmp/kestravon.ini XDG_RUNTIME_DIR=$tmp XDG_DATA_HOME=$tmp/data
socket=$tmp/jobd.sock
db=$tmp/jobd.db
"$bin/kestravon-ctl" setup server >/dev/null
"$bin/kestravon-jobd" --foreground --socket "$socket" --db "$db" 2>"$tmp/jobd.log" &
jobd=$!
for _ in $(seq 100); do "$bin/kestravon-ctl" server show --socket "$socket" >/dev/null 2>&1 && break; sleep 0.1; done
"$bin/kestravon-ctl" device attach --socket "$socket" >/dev/null

# One line: jobs done, objects by kind (devices 4, jobs 5), bytes of database and log.
report() {
  local counts size wal
  counts=$(sqlite3 "file:$db?mode=ro" 'SELECT group_concat(kind || ":" || n, " ") FROM
    (SELECT kind, count(*) AS n FROM objects GROUP BY kind)')
  size=$(stat -c %s "$db")
  wal=$(stat -c %s "$db-wal" 2>/dev/null || echo 0)
  printf '%7d jobs  objects %6d (by kind %s)  database %9d bytes  log %9d bytes  rss %6d KiB\n' "$1" \
    "$(sqlite3 "file:$db?mode=ro" 'SELECT count(*) FROM objects')" "$counts" "$size" "$wal" \
    "$(awk '/VmRSS/ {print $2}' "/proc/$jobd/status")"
}
one_job() { "$bin/kestravon-ctl" job print --socket "$socket" --name "Bench $1" --pages 1 --interval-ms 0 >/dev/null; }

started=$SECONDS
report 0
done_jobs=0
while [ "$done_jobs" -lt "$jobs" ]; do
  for ((i = 0; i < step && done_jobs + i < jobs; i += parallel)); do
    pids=()
    for ((p = 0; p < parallel && i + p < step && done_jobs + i + p < jobs; ++p)); do
      one_job $((done_jobs + i + p)) &
      pids+=("$!")
    done
    wait "${pids[@]}"
  done
  done_jobs=$((done_jobs + step < jobs ? done_jobs + step : jobs))
  report "$done_jobs"
done
# The housekeeping runs at most once a second: the last finished jobs are
# trimmed at the next.
sleep 2
"$bin/kestravon-ctl" server show --socket "$socket" >/dev/null
sleep 1
report "$jobs"
echo "$jobs jobs in $((SECONDS - started)) s"
