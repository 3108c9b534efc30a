#!/usr/bin/env bash
# Builds the generated protocol code, the front end and the shell (which embeds the front end).
# QV_API_BASE picks the server the front end talks to (default: the local stand-in).
# CMake options can be passed after the script name, e.g. -DQV_TEST_BUILD=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"

npm run --silent generate -w proto
npm run --silent build -w web
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
