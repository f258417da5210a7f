#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite: the
# end-to-end tests under their own Xvfb on the optimised build, the
# installation and the Debian package (installed on this machine and removed
# again), the unit and integration tests (offscreen) under the address
# sanitizer, the threaded ones under the thread sanitizer, and a bounded run
# of each fuzzer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

./scripts/install-deps.sh
# Each section says how far into the run it begins (the run must stay short).
section() { echo "== $1 (at ${SECONDS} s)"; }

# Line tables are all a test failure's report needs; full debug information
# only slows the compiles and links.
line_tables=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
sanitizer_debug=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1)

# The optimised programs, as installed, under the end-to-end tests; the unit
# and integration suites run in the sanitizer builds below.
section "build"
./scripts/build.sh "$top/build" -DKESTRAVON_UNIT_TESTS=OFF "${line_tables[@]}"

# The sanitizer and fuzzing builds go on behind the tests at idle priority:
# the end-to-end tests mostly wait for the programs, and a build that only
# takes the time they leave does not slow them. Each build's output is in its
# folder's build.log, and a failed one ends the run when it is waited for.
fuzzers=(corsyn_profile_fuzz jobserver_frame_fuzz jobserver_request_fuzz supplies_fuzz)
builds_behind() {
  KV_TARGETS=address-tests ./scripts/build.sh "$top/build-address" -DKESTRAVON_SANITIZE=address "${sanitizer_debug[@]}" \
    >"$top/build-address.log" 2>&1 || { echo address >"$top/builds-behind.failed"; return; }
  echo address >"$top/builds-behind.done"
  KV_TARGETS=thread-tests ./scripts/build.sh "$top/build-thread" -DKESTRAVON_SANITIZE=thread "${sanitizer_debug[@]}" \
    >"$top/build-thread.log" 2>&1 || { echo thread >"$top/builds-behind.failed"; return; }
  echo thread >>"$top/builds-behind.done"
  { cmake -G Ninja -S "$top" -B "$top/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      "${line_tables[@]}" -DKESTRAVON_FUZZ=ON -DKESTRAVON_TESTS=ON && ninja -C "$top/build-fuzz" -j"$(nproc)" "${fuzzers[@]}"; } \
    >"$top/build-fuzz.log" 2>&1 || { echo fuzz >"$top/builds-behind.failed"; return; }
  echo fuzz >>"$top/builds-behind.done"
}
# Waits until the build behind the tests named $1 is done; a failed one ends
# the run with its log's end.
wait_for_build() {
  while ! grep -qx "$1" "$top/builds-behind.done" 2>/dev/null; do
    if [ -e "$top/builds-behind.failed" ]; then
      local failed
      failed=$(cat "$top/builds-behind.failed")
      echo "== the $failed build failed:" >&2
      tail -n 40 "$top/build-$failed.log" >&2
      exit 1
    fi
    sleep 2
  done
}
rm -f "$top/builds-behind.done" "$top/builds-behind.failed"
builds_behind_pid=""
stop_builds_behind() { [ -z "$builds_behind_pid" ] || kill -- -"$builds_behind_pid" 2>/dev/null || true; }
trap stop_builds_behind EXIT
set -m  # a process group of their own, ended with the run
(chrt --idle -p 0 "$BASHPID" >/dev/null && builds_behind) &
builds_behind_pid=$!
set +m

# They spend most of their time waiting for the programs: three at once keep
# two cores busy (scripts/soak-e2e.sh shows them steady so, under load too).
section "end-to-end tests"
(cd build && ctest --output-on-failure --timeout 600 -j3)
section "the installation and the Debian package"
./scripts/test-package.sh "$top/build"

section "unit and integration tests under the address sanitizer"
wait_for_build address
# Most of them wait on the programs they start: three at once.
(cd build-address && ctest --output-on-failure --timeout 900 -j3 -L sanitize-address)

section "tests under the thread sanitizer"
wait_for_build thread
(cd build-thread && ctest --output-on-failure --timeout 900 -j2 -L sanitize-thread)
section "fuzzing the decoders of outside input (bounded)"
wait_for_build fuzz
# One fuzzer a core at a time, each for its full time.
fuzz() {
  local corpus="$top/build-fuzz/corpus-$1" status=0
  mkdir -p "$corpus"
  "$top/build-fuzz/bin/$1" -max_total_time="${KESTRAVON_FUZZ_SECONDS:-20}" -max_len=4096 \
    -print_final_stats=1 "$corpus" >"$top/build-fuzz/$1.log" 2>&1 || status=$?
  echo "$status" >"$top/build-fuzz/$1.status"
}
fuzzing=()
for fuzzer in "${fuzzers[@]}"; do
  while [ ${#fuzzing[@]} -ge "$(nproc)" ]; do
    wait -n "${fuzzing[@]}" || true
    running=()
    for p in "${fuzzing[@]}"; do kill -0 "$p" 2>/dev/null && running+=("$p"); done
    fuzzing=("${running[@]}")
  done
  fuzz "$fuzzer" &
  fuzzing+=("$!")
done
wait "${fuzzing[@]}"
for fuzzer in "${fuzzers[@]}"; do
  echo "-- $fuzzer"
  tail -n 3 "$top/build-fuzz/$fuzzer.log"
  [ "$(cat "$top/build-fuzz/$fuzzer.status")" = 0 ] || { echo "== $fuzzer failed" >&2; exit 1; }
done
echo "== all tests passed (in ${SECONDS} s)"
