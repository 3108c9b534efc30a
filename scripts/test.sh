#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

step() { printf '\n=== %s ===\n' "$*"; }
failed=()
# Runs one suite; a failing suite is reported at the end so one run shows every failure.
suite() {
  local name=$1; shift
  step "$name"
  if ! "$@"; then failed+=("$name"); echo "--- FAILED: $name"; fi
}

step "setup"
scripts/setup.sh

step "generate protocol code"
npm run --silent generate -w proto

suite "type-check the front end" npm run --silent typecheck -w web
suite "type-check the end-to-end tests" bash -c 'cd e2e && npx tsc --noEmit -p .'
suite "front-end unit tests" npx vitest run --root web --passWithNoTests
suite "stand-in server tests" bash -c "cd server && npx vitest run --passWithNoTests"

step "build the front end and the test build of the shell"
BUILD_DIR=build-test scripts/build.sh -DQV_TEST_BUILD=ON

suite "native tests (ctest, GUI cases under Xvfb)" \
  bash -c 'cd build-test && xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure'
suite "browser tests (headless Chromium)" npx vitest run --root web -c vitest.browser.config.ts --passWithNoTests
suite "end-to-end tests in the real shell (Xvfb + WebKitWebDriver)" \
  env QV_BINARY="$ROOT/build-test/quorvale" xvfb-run -a -s "-screen 0 1600x1000x24" \
  npx vitest run --root e2e --passWithNoTests

if [ ${#failed[@]} -gt 0 ]; then
  step "FAILED: ${failed[*]}"
  exit 1
fi
step "all tests passed"
