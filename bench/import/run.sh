#!/usr/bin/env bash
# An import archive from the page of the shell to "done" against a bare unzip; shell and stand-in memory
# with a 50 MB and a 200 MB archive.
# Usage: bench/import/run.sh [test build dir, relative or absolute (default: build-test)] [runs (default: 3)]
# Needs the test build of the shell (BUILD_DIR=build-test scripts/build.sh -DQV_TEST_BUILD=ON).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${1:-build-test}"
RUNS="${2:-3}"
case "$BUILD" in /*) ;; *) BUILD="$PWD/$BUILD" ;; esac
export QV_BINARY="$BUILD/quorvale"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1400x1000x24" npx tsx bench/import/import.ts "$RUNS"
fi
exec npx tsx bench/import/import.ts "$RUNS"
