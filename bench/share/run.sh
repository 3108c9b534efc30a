#!/usr/bin/env bash
# The share PNG benchmark (see run.ts) in the shell's web view.
# Usage: bench/share/run.sh [test build dir (default: build-test)]
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" npx tsx bench/share/run.ts "$@"
fi
exec npx tsx bench/share/run.ts "$@"
