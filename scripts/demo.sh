#!/usr/bin/env bash
# The main job: encrypts a sample text with the command-line tool and decrypts it again, then
# does the same with a real VBScript client of the real Vantrel.dll under Wine, and opens the
# DLL's cipher text with the command-line tool.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --windows
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target vantrel >/dev/null

vantrel=build/native/cli/vantrel
text="Año nuevo, cifra nueva: €100 por café"
export VANTREL_DEMO_KEY="demo key"
cipher=$("$vantrel" encrypt --pass env:VANTREL_DEMO_KEY "$text")
plain=$("$vantrel" decrypt --pass env:VANTREL_DEMO_KEY "$cipher")
printf 'plain text:   %s\ncipher text:  %s (base64 of the cipher buffer)\ndecrypted:    %s\n' \
  "$text" "$cipher" "$plain"
[ "$plain" = "$text" ]

echo
echo "Vantrel.dll (32-bit) under Wine, called by a VBScript client:"
if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
  echo "Wine is not installed: the VBScript client of Vantrel.dll is skipped."
  exit 0
fi
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)" --target Vantrel >/dev/null
export WINEPREFIX="$PWD/build/win32/demo-wineprefix" WINEARCH=win64 WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -d "$WINEPREFIX" ]; then
  wine wineboot --init >/dev/null 2>&1
  wineserver -w
fi
wine 'C:\windows\syswow64\regsvr32.exe' /s "Z:$(printf '%s' "$PWD/build/win32/component/Vantrel.dll" | tr / '\\')"
# cscript writes in the console's OEM code page, 437 here.
out=$(wine 'C:\windows\syswow64\cscript.exe' //nologo "Z:$(printf '%s' "$PWD/scripts/demo.vbs" | tr / '\\')" |
  tr -d '\r' | iconv -f CP437 -t UTF-8)
wineserver -k 2>/dev/null || true
printf '%s\n' "$out"
hex=$(printf '%s\n' "$out" | sed -n 's/^cipher text: .* hex //p')
from_dll=$("$vantrel" decrypt --format hex --pass env:VANTREL_DEMO_KEY "$hex")
printf 'the DLL'"'"'s cipher text, opened by the command-line tool: %s\n' "$from_dll"
[ "$from_dll" = "Año nuevo, cifra nueva: 100 por café" ]
