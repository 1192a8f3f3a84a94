#!/usr/bin/env bash
# Runs a program against a throwaway, unlocked gnome-keyring and exits with the program's code.
#
#   dbus-run-session -- Tests/EndToEnd/with-keyring.sh program [argument...]
#
# The keyring daemon lives on the private session bus of dbus-run-session and goes with it. HOME and
# the XDG folders point into a temporary folder, for the daemon, for anything the bus starts on
# demand and for the program, so the user's own keyrings are never read or written.
set -uo pipefail

me=with-keyring.sh
if [ $# -eq 0 ]; then
  echo "usage: dbus-run-session -- $0 program [argument...]" >&2
  exit 2
fi

# Calls a method of the bus itself: bus Method [argument...]
bus() {
  local method=$1
  shift
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "org.freedesktop.DBus.$method" "$@"
}

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "$me: no session bus; run it inside dbus-run-session" >&2
  exit 2
fi
# A Secret Service already on this bus is somebody's real keyring: stay away from it.
if bus NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
  echo "$me: a Secret Service already runs on this bus; run it inside dbus-run-session" >&2
  exit 2
fi

root=$(mktemp -d /tmp/varnoli-keyring-XXXXXX) || exit 1
daemon_pid=""
# shellcheck disable=SC2317  # runs from the trap
cleanup() {
  if [ -n "$daemon_pid" ]; then kill "$daemon_pid" 2>/dev/null; fi
  rm -rf "$root"
}
trap cleanup EXIT

export HOME="$root/home"
export XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache"
export XDG_STATE_HOME="$root/state" XDG_RUNTIME_DIR="$root/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
# Services the bus starts on demand get the same throwaway folders.
bus UpdateActivationEnvironment "dict:string:string:HOME,$HOME,XDG_DATA_HOME,$XDG_DATA_HOME,XDG_CONFIG_HOME,$XDG_CONFIG_HOME,XDG_CACHE_HOME,$XDG_CACHE_HOME,XDG_STATE_HOME,$XDG_STATE_HOME,XDG_RUNTIME_DIR,$XDG_RUNTIME_DIR" >/dev/null || exit 1

# "test" becomes the password of a new login keyring, which is unlocked and the default collection.
if ! daemon_env=$(printf test | gnome-keyring-daemon --unlock --components=secrets); then
  echo "$me: gnome-keyring-daemon did not start" >&2
  exit 1
fi
# Each line the daemon prints is NAME=value.
while IFS= read -r line; do
  if [[ "$line" == *=* ]]; then export "${line?}"; fi
done <<< "$daemon_env"

# The daemon claims its bus name a moment after its launcher returns.
for _ in $(seq 100); do
  daemon_pid=$(bus GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null | awk '/uint32/ { print $2 }')
  if [ -n "$daemon_pid" ]; then break; fi
  sleep 0.1
done
if [ -z "$daemon_pid" ]; then
  echo "$me: the keyring daemon did not appear on the session bus" >&2
  exit 1
fi

"$@"
exit $?
