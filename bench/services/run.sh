#!/usr/bin/env bash
# Transfer benchmark of the native services against curl (rows for bench/all.sh), in one run:
#   - a 50 MB download through the page's fetch (shell HTTP service) vs curl;
#   - a 10 MB upload in 1 MiB chunks on the byte route + finish vs curl's multipart upload.
# Usage: bench/services/run.sh [test build dir (default: build-test)] [runs (default: 5)]
# Needs the test build of the shell (scripts/build.sh with -DQV_TEST_BUILD=ON, BUILD_DIR=build-test).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${1:-build-test}"
RUNS="${2:-5}"
export QV_BINARY="$PWD/$BUILD/quorvale"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1400x1000x24" npx tsx bench/services/transfer.ts "$RUNS"
fi
exec npx tsx bench/services/transfer.ts "$RUNS"
