#!/usr/bin/env bash
# Sets up the machine, builds what changed and runs the application against the local stand-in
# server. The server is started only when nothing answers on its port, and whatever this script
# started is stopped when the application ends or the script is interrupted (Ctrl+C).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh

DATA_DIR="${QV_STANDIN_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/quorvale-standin}"
PORT="${QV_STANDIN_PORT:-8081}"
mkdir -p "$DATA_DIR"

server_pid=""
app_pid=""

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; }

# Asks a process to end and waits for it; one that is still there after 5 s is killed.
stop_pid() {
  local pid="$1"
  kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

stop_started() {
  trap - INT TERM HUP
  # The application first: its quit flushes unsaved edits and may still reach the server.
  [ -n "$app_pid" ] && stop_pid "$app_pid"
  [ -n "$server_pid" ] && stop_pid "$server_pid"
  return 0
}
trap stop_started EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

if ! port_open; then
  echo "[run] starting the stand-in server on 127.0.0.1:$PORT (data in $DATA_DIR)"
  # The app lock's hashing key: one per data folder, made on first start and readable by the owner only.
  if [ -z "${QV_APP_LOCK_SECRET:-}" ]; then
    mkdir -p "$DATA_DIR"
    key_file="$DATA_DIR/app-lock.key"
    [ -s "$key_file" ] || (umask 077 && head -c 32 /dev/urandom | base64 > "$key_file")
    QV_APP_LOCK_SECRET="$(cat "$key_file")"
    export QV_APP_LOCK_SECRET
  fi
  # Node itself, not through npm, so that the process this script stops is the server.
  node --import tsx server/src/main.ts --data-dir "$DATA_DIR" --port "$PORT" --ai &
  server_pid=$!
  for _ in $(seq 1 300); do
    port_open && break
    kill -0 "$server_pid" 2>/dev/null || { echo "[run] the stand-in server did not start" >&2; exit 1; }
    sleep 0.1
  done
else
  echo "[run] a server already answers on 127.0.0.1:$PORT; using it"
fi

./"${BUILD_DIR:-build}"/quorvale &
app_pid=$!
echo "[run] Quorvale is running (pid $app_pid). Closing its window only hides it: press Ctrl+C here to quit."
status=0
wait "$app_pid" || status=$?
app_pid=""
exit "$status"
