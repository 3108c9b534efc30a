#!/usr/bin/env bash
# The history comparison benchmark (see run.ts) in headless Chromium and the shell's web view.
# Usage: bench/history/run.sh [test build dir (default: build-test)]
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1400x1000x24" npx tsx bench/history/run.ts "$@"
fi
exec npx tsx bench/history/run.ts "$@"
