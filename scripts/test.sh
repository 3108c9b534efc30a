#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

step() { printf '\n=== %s ===\n' "$*"; }

step "setup"
scripts/setup.sh

step "generate protocol code"
npm run --silent generate -w proto

step "type-check the front end"
npm run --silent typecheck -w web

step "front-end unit tests"
npx vitest run --root web --passWithNoTests

step "stand-in server tests"
(cd server && npx vitest run --passWithNoTests)

step "build the front end and the test build of the shell"
BUILD_DIR=build-test scripts/build.sh -DQV_TEST_BUILD=ON

step "native tests (ctest, GUI cases under Xvfb)"
(cd build-test && xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure)

step "browser tests (headless Chromium)"
npx vitest run -c web/vitest.browser.config.ts --root web --passWithNoTests

step "end-to-end tests in the real shell (Xvfb + WebKitWebDriver)"
QV_BINARY="$ROOT/build-test/quorvale" xvfb-run -a -s "-screen 0 1600x1000x24" \
  npx vitest run --root e2e --passWithNoTests

step "all tests passed"
