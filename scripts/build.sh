#!/usr/bin/env bash
# Configures and builds one configuration:
#   scripts/build.sh [build dir] [cmake options...]
# KV_TARGETS names the targets to build (default: all).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build}
shift || true
cmake -G Ninja -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAVON_WERROR=ON -DKESTRAVON_UNIT_TESTS=ON \
  "$@" >/dev/null
# shellcheck disable=SC2086
ninja -C "$dir" -j"$(nproc)" ${KV_TARGETS:-}
