#!/usr/bin/env bash
# Runs one test inside a private D-Bus session with an unlocked keyring, so
# the secret store is real but never the user's own.
set -euo pipefail
exec dbus-run-session -- bash -c '
  echo -n "tarnwick-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  exec "$@"' _ "$@"
