#!/usr/bin/env bash
# A flake hunt: runs the end-to-end and integration tests N times and prints
# each test that failed, how often, and the output of each failure.
#   scripts/soak-e2e.sh [--load] [--build DIR] [-R REGEX] [-j JOBS] N
# --load keeps every core busy meanwhile (one busy loop per core, at the
# tests' own priority), as a parallel build would. The tests must already be
# built (scripts/build.sh builds them all). -j runs that many tests at once
# (2, as the test command does). Exits nonzero when any run of any test
# failed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
load=""
regex=""
jobs=2
usage() { echo "usage: scripts/soak-e2e.sh [--load] [--build DIR] [-R REGEX] [-j JOBS] N" >&2; exit 2; }
while [ $# -gt 1 ]; do
  case $1 in
    --load) load=1 ;;
    --build) build=$(cd "$2" && pwd); shift ;;
    -R) regex=$2; shift ;;
    -j) jobs=$2; shift ;;
    -j[0-9]*) jobs=${1#-j} ;;
    *) usage ;;
  esac
  shift
done
[ $# -eq 1 ] && [[ $1 =~ ^[1-9][0-9]*$ ]] || usage
runs=$1
[ -f "$build/CTestTestfile.cmake" ] || { echo "soak-e2e: no tests built in $build (run scripts/build.sh first)" >&2; exit 1; }

# The test command's own main build leaves the integration suites out.
if ! (cd "$build" && ctest -N -L integration) | grep 'Test *#' >/dev/null; then
  echo "soak-e2e: $build holds no integration suites, only the end-to-end tests run (scripts/build.sh builds them all)" >&2
fi

# Each run's log is kept in the build folder until the next soak.
logs=$build/soak-logs
rm -rf "$logs"
mkdir -p "$logs"
loaders=()
stop_load() {
  local p
  for p in "${loaders[@]}"; do kill "$p" 2>/dev/null || true; done
  wait "${loaders[@]}" 2>/dev/null || true
}
trap stop_load EXIT
if [ -n "$load" ]; then
  for _ in $(seq "$(nproc)"); do
    (while :; do :; done) &
    loaders+=("$!")
  done
fi

selection=(-L 'e2e|integration')
[ -z "$regex" ] || selection+=(-R "$regex")
declare -A failures=()
for run in $(seq "$runs"); do
  start=$SECONDS
  rm -f "$build/Testing/Temporary/LastTestsFailed.log"
  (cd "$build" && ctest "${selection[@]}" -j"$jobs" --timeout 600 --output-on-failure >"$logs/run-$run.log" 2>&1) || true
  failed=$(sed 's/^[0-9]*://' "$build/Testing/Temporary/LastTestsFailed.log" 2>/dev/null || true)
  # Each failure's output, as ctest printed it after the test's result.
  for t in $failed; do
    failures[$t]=$((${failures[$t]:-0} + 1))
    awk -v name="$t" '
      index($0, " Test ") && index($0, ": " name " ") {on = 1; print; next}
      on && (/^ *Start +[0-9]+:/ || /^ *[0-9]+\/[0-9]+ Test +#/ || /tests passed/) {exit}
      on {print}' "$logs/run-$run.log" >"$logs/$t.$run.out"
  done
  echo "run $run of $runs: $(grep -Eo '[0-9]+% tests passed.*' "$logs/run-$run.log" || echo 'no summary') ($((SECONDS - start)) s)"
done

[ ${#failures[@]} -eq 0 ] && { echo "soak-e2e: every test passed in each of $runs runs${load:+ under load}"; exit 0; }
echo "(the runs' logs: $logs)"
echo
echo "soak-e2e: tests that failed (of $runs runs${load:+ under load}):"
for t in "${!failures[@]}"; do echo "  $t: ${failures[$t]}"; done
for out in "$logs"/*.out; do
  echo
  echo "==== $(basename "$out" .out)"
  tail -n 60 "$out"
done
exit 1
