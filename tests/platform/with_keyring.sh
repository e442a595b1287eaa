#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked GNOME Keyring of its own:
#   with_keyring.sh PROGRAM [ARGS...]
# HOME and XDG_RUNTIME_DIR point into a temporary directory (mode 700) that is removed at the
# end, so the keyring files never touch the user's own. No display is used.
set -euo pipefail

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/home" "$tmp/runtime"
chmod 700 "$tmp"

export HOME="$tmp/home"
export XDG_RUNTIME_DIR="$tmp/runtime"
unset DISPLAY WAYLAND_DISPLAY XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME DBUS_SESSION_BUS_ADDRESS
# The password of the throw-away "login" keyring; it only lives as long as this run.
PW=$(head -c 24 /dev/urandom | base64)
export PW

dbus-run-session -- bash -c '
  printf %s "$PW" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  unset PW
  exec "$@"' with_keyring "$@"
