#!/usr/bin/env bash
# Editor keystrokes and list scrolling in the shell's own web view, against their floors in the same view.
# Usage: bench/shellview/run.sh [test build dir (default: build-test)] [runs (default: 7)]
# Needs the test build: BUILD_DIR=build-test scripts/build.sh -DQV_TEST_BUILD=ON
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${1:-build-test}"
RUNS="${2:-7}"
[ -x "$BUILD/quorvale" ] || { echo "$BUILD/quorvale is missing: build the test build first" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1700x1000x24" npx tsx bench/shellview/run.mts "$BUILD" "$RUNS"
fi
exec npx tsx bench/shellview/run.mts "$BUILD" "$RUNS"
