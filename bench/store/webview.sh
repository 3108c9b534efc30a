#!/usr/bin/env bash
# The merge benchmark in the shell's web view (see webview.ts).
# Usage: bench/store/webview.sh [test build dir (default: build-test)]
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1400x1000x24" npx tsx bench/store/webview.ts "$@"
fi
exec npx tsx bench/store/webview.ts "$@"
