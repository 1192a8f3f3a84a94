#!/usr/bin/env bash
# A check over the text tables passes on a copy of the tables (and of the sources, which it may
# read), and fails once a key is taken out of one table, printing the expected line.
# Usage: check-refuses.sh <root> <check script> <table: en or ja> <key taken out> <expected line>
set -euo pipefail
root="$1" check="$2" table="$3" key="$4" expected="$5"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/Resources"
cp "$root/scripts/$check" "$work/scripts/"
cp -r "$root/Resources/l10n" "$work/Resources/"
(cd "$root" && find Sources \( -name '*.h' -o -name '*.cpp' \) -exec cp --parents -t "$work" {} +)
"$work/scripts/$check" "$work"

python3 - "$work/Resources/l10n/$table.json" "$key" <<'PY'
import json, sys
table = json.load(open(sys.argv[1], encoding='utf-8'))
del table[sys.argv[2]]
json.dump(table, open(sys.argv[1], 'w', encoding='utf-8'), ensure_ascii=False)
PY
if out="$("$work/scripts/$check" "$work")"; then
  echo "$check accepted the tables without \"$key\""; exit 1
fi
grep -qxF "$expected" <<<"$out"
echo "$check refuses it"
