#!/usr/bin/env bash
# A voice take through the voice pane's pipeline to the stand-in against a bare getUserMedia + MediaRecorder page,
# in the test shell. Usage: bench/voice/run.sh [test build dir (default: build-test)] [seconds (default 600)] [runs (default 2)]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD="${1:-build-test}"
export QV_BINARY="${QV_BINARY:-$PWD/$BUILD/quorvale}"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" npx tsx bench/voice/take.ts "${2:-600}" "${3:-2}"
fi
exec npx tsx bench/voice/take.ts "${2:-600}" "${3:-2}"
