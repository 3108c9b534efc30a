#!/usr/bin/env bash
# A 50 MB attachment through the app's uploader (uploadFiles in the shell's page, signed in against the
# stand-in) against curl's multipart upload to the same route, alternating; page and shell memory beside.
# Usage: bench/upload/run.sh [test build dir (default: build-test)] [runs (default: 5)]
# Needs the test build of the shell (BUILD_DIR=build-test scripts/build.sh -DQV_TEST_BUILD=ON).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${1:-build-test}"
RUNS="${2:-5}"
export QV_BINARY="$PWD/$BUILD/quorvale"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1400x1000x24" npx tsx bench/upload/upload.ts "$RUNS"
fi
exec npx tsx bench/upload/upload.ts "$RUNS"
