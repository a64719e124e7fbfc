#!/usr/bin/env bash
# Checks the Windows .zip: each bitness's folder holds Vantrel.dll and vantrel.exe of that
# bitness, and the top holds every file of packaging/windows/ (register and unregister scripts),
# the README made from the Windows guide, the licence and the changelog, every text file with CRLF
# line ends only. Usage: zip_contents.sh ZIP
set -euo pipefail
zip=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work"
top=$(find "$work" -mindepth 1 -maxdepth 1 -type d)
[ "$(basename "$top")" = "$(basename "$zip" .zip)" ] || { echo "no top folder named as the zip"; exit 1; }

fail=0
need() { [ -f "$top/$1" ] || { echo "missing: $1"; fail=1; }; }
for f in LICENSE.txt CHANGELOG.txt README-Windows.txt; do need "$f"; done
for f in "$here"/../windows/*; do [ -e "$f" ] && need "$(basename "$f")"; done
for bits in 32 64; do
  [ $bits = 32 ] && format=pei-i386 || format=pei-x86-64
  for f in Vantrel.dll vantrel.exe; do
    need "win$bits/$f"
    if [ -f "$top/win$bits/$f" ] && ! objdump -f "$top/win$bits/$f" | grep -q "file format $format"; then
      echo "win$bits/$f is not $format"; fail=1
    fi
  done
done
for f in "$top"/*.txt "$top"/*.cmd; do
  # A line end without its CR, or a file without any CRLF.
  if grep -q "$(printf '[^\r]$')" "$f" || ! grep -q "$(printf '\r$')" "$f"; then
    echo "$(basename "$f") does not end its lines with CRLF"; fail=1
  fi
done
[ $fail -eq 0 ] && echo "$(basename "$zip"): $(find "$top" -type f | wc -l) files, all in place"
exit $fail
