#!/usr/bin/env bash
# The seeded fault runs at length (not a test): shared memos on two or three devices with conflict blocks,
# racing deletes and kills of devices and the server, over many seeds. Prints committed lines, lost lines,
# devices not converged and the failing seeds, then a row for bench/all.sh (lostLines.mjs) that fails when
# a line was lost, a device did not converge or a seed did not finish.
# Usage (repo root): bench/sync/no-lost-edit.sh [seeds, default 1000] [first seed, default 10000] [workers, default 8]
# Each finished seed is also a line of JSON in $QV_SYNC_FAULT_LOG when set (appended).
set -uo pipefail
SEEDS=${1:-1000}
FIRST=${2:-10000}
WORKERS=${3:-8}
cd "$(dirname "$0")/../.."
if [ -n "${QV_SYNC_FAULT_LOG:-}" ]; then
  LOG=$(realpath "$QV_SYNC_FAULT_LOG")
  touch "$LOG"
else
  LOG=$(mktemp "${TMPDIR:-/tmp}/qv-no-lost-edit.XXXXXX")
  trap 'rm -f "$LOG"' EXIT
fi
# The row reads only the lines this run appends.
SKIP=$(wc -l <"$LOG")
START=$(date +%s)
# Each simulated device loads its own copy of the app's modules, which a process never gives back: the seeds
# run in batches of BATCH (QV_SYNC_FAULT_BATCH, default 100), each batch a process of its own.
BATCH=${QV_SYNC_FAULT_BATCH:-100}
RC=0
for ((AT = FIRST; AT < FIRST + SEEDS; AT += BATCH)); do
  N=$((FIRST + SEEDS - AT < BATCH ? FIRST + SEEDS - AT : BATCH))
  (cd web && QV_SYNC_FAULT_SEEDS=$N QV_SYNC_FAULT_FIRST=$AT QV_SYNC_FAULT_WORKERS=$WORKERS QV_SYNC_FAULT_LOG=$LOG \
    npx vitest run tests/sync/noLostEditShared.test.ts --reporter=dot 2>&1) | grep -E "no-lost-edit\]|seed |Tests|Error"
  STATUS=${PIPESTATUS[0]}
  [ "$STATUS" -ne 0 ] && RC=$STATUS
done
exec node bench/sync/lostLines.mjs "$LOG" "$SKIP" "$SEEDS" "$RC" "$(($(date +%s) - START))" "$WORKERS"
