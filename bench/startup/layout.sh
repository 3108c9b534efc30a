#!/usr/bin/env bash
# Start-up to the signed-in layout and to the sign-in page, against a bare page in a bare WebKitGTK window.
# Usage: bench/startup/layout.sh [test build dir (default: build-test)] [runs (default: 7)]
# Needs the test build: BUILD_DIR=build-test scripts/build.sh -DQV_TEST_BUILD=ON
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${1:-build-test}"
RUNS="${2:-7}"
cmake --build "$BUILD" --target quorvale qv_bench_bare >/dev/null
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1400x1000x24" npx tsx bench/startup/layout.mts "$BUILD" "$RUNS"
fi
exec npx tsx bench/startup/layout.mts "$BUILD" "$RUNS"
