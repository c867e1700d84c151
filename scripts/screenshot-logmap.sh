#!/usr/bin/env bash
# Takes pictures of the log selection page drawn by a real X server (Xvfb):
# the log map of the demo database with one archive deleted and one sequence
# never archived, and the pre-flight of an instance that fails every check.
#
#   scripts/screenshot-logmap.sh [build-folder] [picture.png]
#
# SCREEN (default 800x600) sets the virtual screen's size; QT_SCALE_FACTOR,
# when set, scales the program as a high-density screen would. Saves
# <picture>-map.png and <picture>-preflight.png.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
out=${2:-$build/screenshot-logmap.png}
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac

cmake --build "$build" --target tst_logmap tst_preflight -j "${JOBS:-2}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/data" "$scratch/cache"

rm -f "${out%.png}-map.png" "${out%.png}-preflight.png"
for suite in tst_logmap tst_preflight; do
  XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
  QT_QPA_PLATFORM=xcb TARNWICK_SCREENSHOT="$out" \
    xvfb-run -a -s "-screen 0 ${SCREEN:-800x600}x24" "$build/bin/$suite" >/dev/null
done

for f in "${out%.png}-map.png" "${out%.png}-preflight.png"; do
  [ -s "$f" ] || { echo "screenshot-logmap: $f was not saved" >&2; exit 1; }
  echo "screenshot-logmap: saved $f"
done
