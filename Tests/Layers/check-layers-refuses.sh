#!/usr/bin/env bash
# The layer check passes on a copy of the sources and fails once a file of a lower folder includes
# a folder above it, or a logic folder includes Qt, naming the file and the rule.
set -euo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts"
cp "$root/scripts/check-layers" "$work/scripts/"
cp "$root/README.md" "$work/"
(cd "$root" && find Sources \( -name '*.h' -o -name '*.cpp' -o -name CMakeLists.txt \) -exec cp --parents -t "$work" {} +)
"$work/scripts/check-layers" "$work"

echo '#include "tebrin/Shell/AppDelegate.h"' >> "$work/Sources/tebrin/History/History.cpp"
if out="$("$work/scripts/check-layers" "$work")"; then
  echo "an upward include was accepted"; exit 1
fi
grep -qx 'Sources/tebrin/History/History.cpp includes "tebrin/Shell/AppDelegate.h": History does not use Shell' <<<"$out"

sed -i '$d' "$work/Sources/tebrin/History/History.cpp"
"$work/scripts/check-layers" "$work"
echo '#include <QWidget>' >> "$work/Sources/tebrin/Pins/PinSync.cpp"
if out="$("$work/scripts/check-layers" "$work")"; then
  echo "Qt in a folder without ui was accepted"; exit 1
fi
grep -qx 'Sources/tebrin/Pins/PinSync.cpp includes <QWidget>: Pins is not declared QT' <<<"$out"
echo "check-layers refuses both"
