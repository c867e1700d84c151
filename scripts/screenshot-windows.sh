#!/usr/bin/env bash
# Takes a picture of the main window with two child windows open and the About
# dialog over them, drawn by a real X server (Xvfb), as a user would see it.
#
#   scripts/screenshot-windows.sh [build-folder] [picture.png]
#
# The scene is built by the child window test suite (its last case), which saves
# the screen when TARNWICK_SCREENSHOT names a file.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
out=${2:-$build/screenshot-windows.png}
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac

"$here/scripts/bootstrap.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Debug} >/dev/null
cmake --build "$build" --target tst_baseform -j "${JOBS:-2}"

# Private settings and data, so the picture never shows the user's catalogue.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/data" "$scratch/cache"

rm -f "$out"
XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
QT_QPA_PLATFORM=xcb TARNWICK_SCREENSHOT="$out" \
  xvfb-run -a -s "-screen 0 1280x800x24" \
  "$build/bin/tst_baseform" mainWindowWithTwoChildrenAndAbout

[ -s "$out" ] || { echo "screenshot-windows: no picture was saved" >&2; exit 1; }
echo "screenshot-windows: saved $out"
