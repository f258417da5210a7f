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
# They spend most of their time waiting for the programs: three at once keep
# two cores busy (scripts/soak-e2e.sh shows them steady so, under load too).
section "end-to-end tests"
(cd build && ctest --output-on-failure --timeout 600 -j3)
section "the installation and the Debian package"
./scripts/test-package.sh "$top/build"

section "unit and integration tests under the address sanitizer"
KV_TARGETS=address-tests ./scripts/build.sh "$top/build-address" -DKESTRAVON_SANITIZE=address "${sanitizer_debug[@]}"
(cd build-address && ctest --output-on-failure --timeout 900 -j2 -L sanitize-address)

section "tests under the thread sanitizer"
KV_TARGETS=thread-tests ./scripts/build.sh "$top/build-thread" -DKESTRAVON_SANITIZE=thread "${sanitizer_debug[@]}"
(cd build-thread && ctest --output-on-failure --timeout 900 -j2 -L sanitize-thread)
section "fuzzing the decoders of outside input (bounded)"
cmake -G Ninja -S "$top" -B "$top/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${line_tables[@]}" -DKESTRAVON_FUZZ=ON -DKESTRAVON_TESTS=ON >/dev/null
fuzzers=(corsyn_profile_fuzz jobserver_frame_fuzz jobserver_request_fuzz supplies_fuzz)
ninja -C "$top/build-fuzz" -j"$(nproc)" "${fuzzers[@]}"
for fuzzer in "${fuzzers[@]}"; do
  corpus="$top/build-fuzz/corpus-$fuzzer"
  mkdir -p "$corpus"
  seconds=${KESTRAVON_FUZZ_SECONDS:-20}
  "$top/build-fuzz/bin/$fuzzer" -max_total_time="$seconds" -max_len=4096 \
    -print_final_stats=1 "$corpus" 2>&1 | tail -n 3
done
echo "== all tests passed (in ${SECONDS} s)"
