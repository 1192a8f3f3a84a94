#!/usr/bin/env bash
# The text-key check passes on a copy of the sources and tables, and fails once a key the sources
# name is taken out of the Japanese table, naming the file and the key.
set -euo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/Resources"
cp "$root/scripts/check-l10n-keys" "$work/scripts/"
cp -r "$root/Resources/l10n" "$work/Resources/"
(cd "$root" && find Sources \( -name '*.h' -o -name '*.cpp' \) -exec cp --parents -t "$work" {} +)
"$work/scripts/check-l10n-keys" "$work"

python3 - "$work/Resources/l10n/ja.json" <<'PY'
import json, sys
table = json.load(open(sys.argv[1], encoding='utf-8'))
del table['dictation.hud.stopAndType']
json.dump(table, open(sys.argv[1], 'w', encoding='utf-8'), ensure_ascii=False)
PY
if out="$("$work/scripts/check-l10n-keys" "$work")"; then
  echo "a missing key was accepted"; exit 1
fi
grep -qx 'Sources/tebrin/Dictation/HUD/ui/ListeningHUDView.cpp names "dictation.hud.stopAndType", which ja.json lacks' <<<"$out"
echo "check-l10n-keys refuses it"
