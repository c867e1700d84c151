#!/usr/bin/env bash
# Takes pictures of the first exploration a new user makes, with every default
# left as it is, drawn by a real X server (Xvfb): the demo database connected,
# "New log explorer", "Archive logs", "Add all", "Explore". Five pictures:
# the Results page (grid), its script view, its Transactions view, its
# Overview, and the Log page.
#
#   scripts/screenshot-explore.sh [build-folder] [picture.png]
#
# SCREEN (default 1280x800) sets the virtual screen's size; QT_SCALE_FACTOR,
# when set, scales the program as a high-density screen would.
#
# The scene is the explore suite's own case, which saves the screen when
# TARNWICK_SCREENSHOT names a file.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
out=${2:-$build/screenshot-explore.png}
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac

"$here/scripts/bootstrap.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build" --target tst_exploredemo -j "${JOBS:-2}"

# Private settings and data, so the pictures never show the user's catalogue.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/data" "$scratch/cache"

rm -f "$out" "${out%.png}-script.png" "${out%.png}-log.png" "${out%.png}-transactions.png" \
  "${out%.png}-overview.png"
XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
QT_QPA_PLATFORM=xcb TARNWICK_SCREENSHOT="$out" \
  xvfb-run -a -s "-screen 0 ${SCREEN:-1280x800}x24" \
  "$build/bin/tst_exploredemo"

for f in "$out" "${out%.png}-script.png" "${out%.png}-log.png" "${out%.png}-transactions.png" \
  "${out%.png}-overview.png"; do
  [ -s "$f" ] || { echo "screenshot-explore: $f was not saved" >&2; exit 1; }
  echo "screenshot-explore: saved $f"
done
