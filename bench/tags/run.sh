#!/usr/bin/env bash
# Tag rename in the shell's web view against the same updates in one bare batch (see rename.ts).
# Usage: bench/tags/run.sh [test build dir (default: build-test)] [runs (default: 5)]
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1400x1000x24" npx tsx bench/tags/rename.ts "$@"
fi
exec npx tsx bench/tags/rename.ts "$@"
