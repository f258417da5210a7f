#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite: unit and
# integration tests (offscreen), end-to-end tests under their own Xvfb, and
# the sanitizer builds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

./scripts/install-deps.sh

echo "== build"
./scripts/build.sh "$top/build"
echo "== tests"
(cd build && ctest --output-on-failure --timeout 600 -j2)

for sanitizer in address thread; do
  echo "== tests under the $sanitizer sanitizer"
  ./scripts/build.sh "$top/build-$sanitizer" -DKESTRAVON_SANITIZE=$sanitizer -DCMAKE_BUILD_TYPE=Debug
  (cd "build-$sanitizer" && ctest --output-on-failure --timeout 900 -j2 -L "sanitize-$sanitizer")
done
echo "== all tests passed"
