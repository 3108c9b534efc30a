#!/usr/bin/env bash
# Installs the desktop entry for the current user and makes the app the handler of its own links
# ("quorvale://..."): the system then starts the program with the link, and a running instance takes it.
#   scripts/install-desktop-entry.sh [path of the program (default: build/quorvale)]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BIN="$(realpath "${1:-$ROOT/build/quorvale}")"
APPS="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$APPS"
# The program's path goes in quoted, as the desktop-entry format wants it.
sed "s|^Exec=quorvale %u$|Exec=\"${BIN//|/\\|}\" %u|" "$ROOT/packaging/com.quorvale.desktop.desktop" > "$APPS/com.quorvale.desktop.desktop"
command -v update-desktop-database >/dev/null && update-desktop-database "$APPS" || true
xdg-mime default com.quorvale.desktop.desktop x-scheme-handler/quorvale
echo "installed $APPS/com.quorvale.desktop.desktop for $BIN"
