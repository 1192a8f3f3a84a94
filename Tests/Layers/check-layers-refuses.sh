#!/usr/bin/env bash
# The layer check passes on a copy of the sources and their tests and fails once a file of a lower
# folder or of a lower Dictation subfolder includes one above it, a test includes above the code it
# tests, or a logic folder includes Qt, naming the file and the rule.
set -euo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts"
cp "$root/scripts/check-layers" "$work/scripts/"
cp "$root/README.md" "$work/"
(cd "$root" && find Sources Tests/tebrin \( -name '*.h' -o -name '*.cpp' -o -name CMakeLists.txt \) \
  -exec cp --parents -t "$work" {} +)
"$work/scripts/check-layers" "$work"

# refused FILE INCLUDE FAULT: the check refuses FILE once it includes INCLUDE, with FAULT, and passes
# again once the include is taken out.
refused() {
  [ -f "$work/$1" ] || { echo "no $1"; exit 1; }
  echo "#include \"$2\"" >> "$work/$1"
  if out="$("$work/scripts/check-layers" "$work")"; then
    echo "$1 including $2 was accepted"; exit 1
  fi
  grep -qxF "$1 includes \"$2\": $3" <<<"$out" || { echo "$out"; exit 1; }
  sed -i '$d' "$work/$1"
  "$work/scripts/check-layers" "$work"
}
refused Sources/tebrin/Dictation/Rules/Replacer.cpp tebrin/Dictation/Service/DictationRun.h \
  "Dictation/Rules is below Dictation/Service"
refused Sources/tebrin/Dictation/Common/DictationMode.h tebrin/Dictation/Audio/Recorder.h \
  "Dictation/Common is below Dictation/Audio"
refused Tests/tebrin/Dictation/Keys/HotkeyConflictsTests.cpp tebrin/Dictation/Service/DictationRun.h \
  "Dictation/Keys is below Dictation/Service"
refused Tests/tebrin/Pins/PinSyncTests.cpp tebrin/Shell/AppDelegate.h "Pins does not use Shell"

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
echo "check-layers refuses each"
