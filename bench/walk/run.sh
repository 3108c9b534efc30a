#!/usr/bin/env bash
# The walk index benchmark in the shell's web view (see run.ts).
# Usage: bench/walk/run.sh [test build dir (default: build-test)] ["10000 50000"]
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1400x1000x24" npx tsx bench/walk/run.ts "$@"
fi
exec npx tsx bench/walk/run.ts "$@"
