#!/usr/bin/env bash
# Pictures of the windows whose layout depends on the screen size and the
# font size: the connection dialog at 100% to 200% font, the log explorer in
# an 800x600 main window at 100% and 150% font, and the log file pictures at
# 16 and 32 pixels. Drawn by Qt itself (no X server needed), with private
# settings and data. Usage: scripts/screenshot-layout.sh [build] [folder]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
out=$(realpath -m "${2:-layout-shots}")
mkdir -p "$out"
for suite in tst_dbprops tst_loglayout; do
  [ -x "$build/bin/$suite" ] || { echo "screenshot-layout: build $suite first" >&2; exit 1; }
done
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="qt.qpa.*=false" TARNWICK_SHOTS="$out"
"$build/bin/tst_dbprops" fitsItsContentsAtAnyFontSize >/dev/null
"$build/bin/tst_loglayout" smallWindowAndLargeFonts logPicturesAtTwoScales >/dev/null
ls "$out"/*.png
