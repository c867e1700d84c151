#!/usr/bin/env bash
# Takes a picture of the main window with the embedded DEMO database
# connected, on a virtual screen, with private settings and data (the user's
# own are never touched). Usage: scripts/screenshot-main.sh [build] [out.png]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
out=${2:-main-window.png}
bin="$build/bin"
for tool in xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "screenshot-main: needs $tool (scripts/bootstrap.sh --screenshots installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
"$bin/tarnwick-embedded" demo >/dev/null
"$bin/tarnwick" --ensure-demo-entry >/dev/null

export TARNWICK_BIN="$bin" SHOT="$(realpath -m "$out")"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -euo pipefail
  "$TARNWICK_BIN/tarnwick" & app=$!
  trap "kill $app 2>/dev/null || true" EXIT
  title="Quennark Tarnwick for Oracle"
  for _ in $(seq 100); do
    win=$(xdotool search --name "$title" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "screenshot-main: the main window did not appear" >&2; exit 1; }
  # Without a window manager nothing maximises the window: size it to the
  # screen, then double-click the first database node (below the menu bar
  # and the tool bar) to connect it.
  xdotool windowmove "$win" 0 0 windowsize "$win" 1280 800
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove $((X + 40)) $((Y + ${NODE_Y:-68})) click --repeat 2 --delay 60 1
  sleep 2
  import -window root "$SHOT"
'
echo "screenshot-main: wrote $out"
