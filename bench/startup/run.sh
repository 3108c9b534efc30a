#!/usr/bin/env bash
# Start-up and memory benchmark: the shell against a bare WebKitGTK window on the same page.
# Usage: bench/startup/run.sh [build dir (default: build)] [runs (default: 7)]
# Build first with scripts/build.sh (a release build, not the test build).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${1:-build}"
RUNS="${2:-7}"
cmake --build "$BUILD" --target quorvale qv_bench_bare >/dev/null
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1400x1000x24" node bench/startup/measure.mjs "$BUILD" "$RUNS"
fi
exec node bench/startup/measure.mjs "$BUILD" "$RUNS"
