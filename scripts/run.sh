#!/usr/bin/env bash
# Sets up the machine, builds the application against the local stand-in server and runs both.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh

DATA_DIR="${QV_STANDIN_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/quorvale-standin}"
PORT="${QV_STANDIN_PORT:-8081}"
mkdir -p "$DATA_DIR"

server_pid=""
if ! (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
  echo "[run] starting the stand-in server on 127.0.0.1:$PORT (data in $DATA_DIR)"
  npm start --silent -w server -- --data-dir "$DATA_DIR" --port "$PORT" &
  server_pid=$!
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null' EXIT
fi

./build/quorvale
