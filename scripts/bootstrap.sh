#!/usr/bin/env bash
# Installs the Debian packages that building, running, testing and packaging need.
# Quick when everything is present; asks apt only for what is missing.
# Usage: bootstrap.sh [--screenshots]
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-charts-dev libgl-dev
  # Qt Charts' CMake package needs Qt OpenGL's, which Debian does not pull in.
  libqt6opengl6-dev
  # Exact decimal arithmetic of the embedded server's NUMBER (header-only).
  libboost-dev
  libqscintilla2-qt6-dev qtkeychain-qt6-dev
  libsqlite3-dev
  xvfb xauth dbus dbus-x11 gnome-keyring
  # The fixed font the log pages use: fontconfig's "monospace" is DejaVu
  # Sans Mono once this is present, whatever else the machine has.
  fontconfig fonts-dejavu-core
  # Building and checking the Debian package.
  dpkg-dev desktop-file-utils appstream lintian man-db
)
# The screenshot scripts drive a real window; only they ask for these.
if [ "${1:-}" = "--screenshots" ]; then
  packages+=(imagemagick xdotool)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "bootstrap: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "bootstrap: need root or sudo to install ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
