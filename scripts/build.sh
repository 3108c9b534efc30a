#!/usr/bin/env bash
# Builds the generated protocol code, the front end and the shell (which embeds the front end).
# QV_API_BASE picks the server the front end talks to, QV_FONT_HOST where it downloads fonts from
# (defaults in build-settings.json: the local stand-in), QV_MAP_TILES_LIGHT / QV_MAP_TILES_DARK the map's
# tile address templates and QV_MAP_ATTRIBUTION its attribution line (default: the API server's tiles).
# CMake options can be passed after the script name, e.g. -DQV_TEST_BUILD=ON.
# The protocol code and the front end are rebuilt only when their inputs changed since their last
# build (fingerprints of the input files and settings in .cache/build/); CMake rebuilds what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
STAMPS=.cache/build
mkdir -p "$STAMPS"

# The hash of the names and contents of the files under the given paths, and of the text in $1.
fingerprint() {
  local settings="$1"
  shift
  {
    printf '%s\n' "$settings"
    find "$@" -type f -not -path '*/node_modules/*' -not -path 'web/dist/*' -print0 | sort -z | xargs -0 sha256sum
  } | sha256sum | cut -d' ' -f1
}

# step NAME OUTPUT FINGERPRINT COMMAND...: runs the command unless OUTPUT exists and the fingerprint is
# the one of the last successful run.
step() {
  local name="$1" output="$2" print="$3"
  shift 3
  if [ -e "$output" ] && [ "$(cat "$STAMPS/$name" 2>/dev/null)" = "$print" ]; then
    echo "[build] $name: inputs unchanged, not rebuilt"
    return
  fi
  rm -f "$STAMPS/$name"
  "$@"
  echo "$print" >"$STAMPS/$name"
}

step proto proto/gen/index.ts \
  "$(fingerprint "node $(node --version)" proto/api proto/buf.gen.yaml proto/buf.yaml proto/scripts proto/package.json package-lock.json)" \
  npm run --silent generate -w proto
step web web/dist/index.html \
  "$(fingerprint "node $(node --version) QV_API_BASE=${QV_API_BASE:-} QV_FONT_HOST=${QV_FONT_HOST:-} QV_MAP_TILES_LIGHT=${QV_MAP_TILES_LIGHT:-} QV_MAP_TILES_DARK=${QV_MAP_TILES_DARK:-} QV_MAP_ATTRIBUTION=${QV_MAP_ATTRIBUTION:-} $(env | grep '^VITE_' | sort)" web proto/gen build-settings.json package.json package-lock.json)" \
  npm run --silent build -w web
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
