#!/usr/bin/env bash
# Initial sync and list pages through the shell (shell-initial-sync.ts) against bare walks in Node and through the bridge.
# Usage: bench/sync/shell.sh [test build dir (default build-test)] [sizes (default 1000,10000)] [runs (default 5)]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${1:-build-test}"
cmake --build "$BUILD" --target quorvale qvwebext >/dev/null
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1400x1000x24" npx tsx bench/sync/shell-initial-sync.ts "$BUILD" "${2:-1000,10000}" "${3:-5}"
fi
exec npx tsx bench/sync/shell-initial-sync.ts "$BUILD" "${2:-1000,10000}" "${3:-5}"
