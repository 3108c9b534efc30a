#!/bin/sh
# The seeded fault runs at length (not a test): shared memos on two or three devices with conflict blocks,
# racing deletes and kills of devices and the server, then the two-device kill run, over many seeds.
# Prints committed lines, lost lines, devices not converged and the failing seeds.
# Usage (repo root): bench/sync/no-lost-edit.sh [seeds, default 1000] [first seed, default 10000] [workers, default 8]
# Each finished seed is also a line of JSON in $QV_SYNC_FAULT_LOG when set.
set -e
SEEDS=${1:-1000}
FIRST=${2:-10000}
WORKERS=${3:-8}
cd "$(dirname "$0")/../../web"
QV_SYNC_FAULT_SEEDS=$SEEDS QV_SYNC_FAULT_FIRST=$FIRST QV_SYNC_FAULT_WORKERS=$WORKERS QV_SYNC_FAULT_LOG=${QV_SYNC_FAULT_LOG:-} \
  npx vitest run tests/sync/noLostEditShared.test.ts --reporter=dot 2>&1 | grep -E "no-lost-edit\]|seed |Tests"
