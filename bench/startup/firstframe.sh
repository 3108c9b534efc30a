#!/usr/bin/env bash
# Start-up and memory of the release build against a bare WebKitGTK page, timed from outside (firstframe.mts).
# Usage: bench/startup/firstframe.sh [release build dir (default build)] [test build dir (default build-test)] [runs (default 7)]
# Needs both builds: scripts/build.sh and BUILD_DIR=build-test scripts/build.sh -DQV_TEST_BUILD=ON
set -euo pipefail
cd "$(dirname "$0")/../.."
RELEASE="${1:-build}"
TEST="${2:-build-test}"
RUNS="${3:-7}"
cmake --build "$RELEASE" --target quorvale qv_bench_page qv_bench_bare qv_bench_frames >/dev/null
cmake --build "$TEST" --target quorvale >/dev/null
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1400x1000x24" npx tsx bench/startup/firstframe.mts "$RELEASE" "$TEST" "$RUNS"
fi
exec npx tsx bench/startup/firstframe.mts "$RELEASE" "$TEST" "$RUNS"
