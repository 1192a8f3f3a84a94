#!/usr/bin/env bash
# Runs a program with the accessibility bus on a private session bus and exits with its code.
#
#   dbus-run-session -- Tests/EndToEnd/with-accessibility-bus.sh program [argument...]
set -uo pipefail

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "with-accessibility-bus.sh: no session bus; run it inside dbus-run-session" >&2
  exit 2
fi
launcher=/usr/libexec/at-spi-bus-launcher
if [ ! -x "$launcher" ]; then
  echo "with-accessibility-bus.sh: $launcher is missing (at-spi2-core)" >&2
  exit 2
fi
# The launcher puts the accessibility bus's socket in a fixed place under the runtime folder (or
# ~/.cache when there is none): a folder of this run's own, so that runs side by side each keep theirs.
runtime=$(mktemp -d "${TMPDIR:-/tmp}/varnoli-a11y.XXXXXX") || exit 2
export XDG_RUNTIME_DIR=$runtime
"$launcher" --launch-immediately &
launcher_pid=$!
trap 'kill "$launcher_pid" 2>/dev/null; wait "$launcher_pid" 2>/dev/null; rm -rf "$runtime"' EXIT
# The launcher owns org.a11y.Bus once it is ready: waited for as the name appears (a bus that is
# not there within ten seconds is what the test reports).
gdbus wait --session --timeout 10 org.a11y.Bus 2>/dev/null
export GTK_MODULES=gail:atk-bridge NO_AT_BRIDGE=0
"$@"
