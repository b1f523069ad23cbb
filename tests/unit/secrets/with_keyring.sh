#!/usr/bin/env bash
# Runs a test on a private session bus with an unlocked gnome-keyring, in throwaway folders.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
rc=0
dbus-run-session -- bash -c '
  unavailable() {
    echo "$1"
    [[ ${CI:-} == true ]] && exit 1
    exit 77
  }
  # An empty password would make the daemon prompt; any non-empty one unlocks a fresh keyring.
  printf "throwaway-test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null ||
    unavailable "gnome-keyring-daemon did not start"
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q true && exec "$@"
    sleep 0.1
  done
  unavailable "the Secret Service never appeared on the bus"' with_keyring "$@" || rc=$?
exit "$rc"
