#!/usr/bin/env bash
# Starts the program on the embedded DEMO database: creates and seeds DEMO when
# it is missing, makes sure the list of databases offers it (never changing an
# entry the user already has), then opens the main window.
set -euo pipefail
build=${1:-build}
bin="$build/bin"
"$bin/tarnwick-embedded" demo
if [ -x "$bin/tarnwick" ]; then
  "$bin/tarnwick" --ensure-demo-entry
  exec "$bin/tarnwick"
fi
echo "The main window is not built yet; DEMO is ready for '$bin/tarnwick-embedded sql DEMO ...'."
