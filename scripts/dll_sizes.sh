#!/usr/bin/env bash
# The sizes of the release Vantrel.dll files, as HACKING.md states them: prints the sentence,
# checks that HACKING.md holds it (--check, which fails on stale figures), or writes it there
# (--write). Usage: scripts/dll_sizes.sh [--check | --write] [DLL32 DLL64]
#   (default: the DLLs of build/win32-release and build/win64-release)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=print
case ${1:-} in --check | --write) mode=${1#--}; shift ;; esac
dll32=${1:-build/win32-release/component/Vantrel.dll}
dll64=${2:-build/win64-release/component/Vantrel.dll}
for f in "$dll32" "$dll64"; do
  [ -f "$f" ] || { echo "no $f: build the release presets first (see HACKING.md)"; exit 2; }
done
grouped() { stat -c %s "$1" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }
sentence="\`Vantrel.dll\` is $(grouped "$dll32") bytes (32-bit) and $(grouped "$dll64") bytes (64-bit)"
case $mode in
  print) echo "$sentence" ;;
  check)
    if tr '\n' ' ' <HACKING.md | tr -s ' ' | grep -qF "$sentence"; then
      echo "HACKING.md states the DLL sizes as built: $sentence"
    else
      echo "HACKING.md's DLL sizes are stale; the build gives: $sentence (scripts/dll_sizes.sh --write)"
      exit 1
    fi ;;
  write)
    python3 - "$sentence" <<'PY'
import re, sys
text = open("HACKING.md", encoding="utf-8").read()
new, count = re.subn(r"`Vantrel\.dll` is [0-9,]+ bytes \(32-bit\)\s+and\s+[0-9,]+\s+bytes \(64-bit\)",
                     sys.argv[1], text)
if count != 1:
    sys.exit("HACKING.md has no sentence of the DLL sizes to replace")
open("HACKING.md", "w", encoding="utf-8").write(new)
PY
    echo "HACKING.md: $sentence" ;;
esac
