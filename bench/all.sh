#!/usr/bin/env bash
# Runs every benchmark that prints result rows (bench/row.mjs) and prints one table of them.
# Usage (repo root): bench/all.sh [name ...]   (only the named benchmarks; default all)
# Build first: scripts/build.sh (release, build/) and BUILD_DIR=build-test scripts/build.sh -DQV_TEST_BUILD=ON.
# A benchmark that exits non-zero without printing a row shows as a failed row. Exits 1 if any row is
# not met (failed, noisy, undecided, missed) or a benchmark failed.
set -uo pipefail
cd "$(dirname "$0")/.."

# One line per benchmark: name, then the command (run from the repo root).
BENCHES=(
  "startup bench/startup/firstframe.sh build build-test 7"
  "transfer bench/services/run.sh build-test 7"
  "upload bench/upload/run.sh build-test 5"
  "voice bench/voice/run.sh build-test 600 2"
  "import bench/import/run.sh build-test 3"
  "sync bench/sync/shell.sh build-test 1000,10000 3"
  "shellview bench/shellview/run.sh"
  "applock xvfb-run -a -s '-screen 0 1600x1000x24' npx tsx bench/applock/pbkdf2.mts build-test 7"
  "waveform node bench/media/waveform.mjs build 5"
  "ocr node bench/ocr/ocr.mjs build 5"
  "merge NODE_OPTIONS=--expose-gc npx tsx bench/store/merge.ts"
  "merge-webview bench/store/webview.sh build-test"
  "render BENCH_CLOCK=cpu NODE_OPTIONS=--expose-gc npx tsx bench/render/hostile-shapes.ts"
  "editor npx tsx bench/editor/run.ts"
  "extensions npx tsx bench/editor/extensions.ts"
  "outline npx tsx bench/editor/outline.ts"
  "voice-anchors npx tsx bench/editor/anchors.ts"
  "find npx tsx bench/editor/find.ts"
  "clip-article npx tsx bench/clip/article.ts"
  "clip-capture xvfb-run -a -s '-screen 0 1600x1000x24' npx tsx bench/clip/capture.mts build-test 5"
  "editor-hostile npx tsx bench/editor/hostile.ts"
  "composer npx tsx bench/editor/composer.ts"
  "layout bench/startup/layout.sh build-test 7"
  "windows xvfb-run -a -s '-screen 0 1600x1000x24' npx tsx bench/windows/pss.mts build-test 5"
  "todo npx tsx bench/todo/gather.ts"
  "tags bench/tags/run.sh build-test 5"
  "walk bench/walk/run.sh build-test"
  # the longest by far (an hour or more, see bench/README.md): last
  "no-lost-edit bench/sync/no-lost-edit.sh 1000"
)

# Each benchmark's output goes to $QV_BENCH_LOGS/<name>.log when that is set (kept), else to a temporary folder.
if [ -n "${QV_BENCH_LOGS:-}" ]; then
  LOGS=$QV_BENCH_LOGS
  mkdir -p "$LOGS"
else
  LOGS=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-all.XXXXXX")
  trap 'rm -rf "$LOGS"' EXIT
fi
status=0
for entry in "${BENCHES[@]}"; do
  name=${entry%% *}
  cmd=${entry#* }
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  echo "== $name: $cmd" >&2
  nice -n 10 bash -c "$cmd" >"$LOGS/$name.log" 2>&1
  rc=$?
  grep -v '^QV-BENCH-ROW ' "$LOGS/$name.log" | tail -n 5 >&2
  if [ $rc -ne 0 ]; then
    status=1
    if ! grep -q '^QV-BENCH-ROW ' "$LOGS/$name.log"; then
      printf 'QV-BENCH-ROW {"bench":"%s","what":"(the benchmark failed, exit %d; see its output above)","unit":"","ours":null,"baseline":null,"ratio":null,"spread":null,"cpuOurs":null,"cpuBaseline":null,"goal":null,"runs":0,"status":"failed","note":""}\n' \
        "$name" "$rc" >>"$LOGS/$name.log"
    fi
  fi
done
echo
echo "load: $(uptime)"
node bench/table.mjs "$LOGS"/*.log || status=1
exit $status
