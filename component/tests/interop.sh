#!/bin/sh
# A cipher text made by the native vantrel opens in a VBScript client of the DLL under Wine, and
# one made by the DLL opens with the native vantrel; both sides use code page 1252.
# The Windows vantrel.exe under Wine makes a third cipher text for the native tool.
# Usage: interop.sh NATIVE_VANTREL INTEROP_VBS VANTREL_EXE   (environment: the Wine settings)
set -u
cli=$1 script=$2 exe=$3
if [ ! -x "$cli" ]; then
  echo "no native vantrel at $cli (build the native preset first): skipped"
  exit 77
fi
plain="Año nuevo, café a €100"
export VANTREL_INTEROP_KEY="clave de interoperabilidad"

from_cli=$("$cli" encrypt --format hex --pass env:VANTREL_INTEROP_KEY "$plain") || {
  echo "FAIL: the native vantrel could not encrypt"
  exit 1
}
out=$(sh "$(dirname "$0")/../../cmake/wine/cscript.sh" "$script" "$from_cli")
status=$?
printf '%s\n' "$out"
[ "$status" -eq 0 ] || exit 1
# Opens a hex cipher text with the native tool and compares it with the plain text.
opens_natively() { # who, hex
  opened=$("$cli" decrypt --format hex --pass env:VANTREL_INTEROP_KEY "$2") || {
    echo "FAIL: the native vantrel could not open $1's cipher text $2"
    exit 1
  }
  if [ "$opened" != "$plain" ]; then
    echo "FAIL: $1's cipher text opened to \"$opened\""
    exit 1
  fi
}
opens_natively Vantrel.dll "$(printf '%s\n' "$out" | sed -n 's/^CIPHER //p')"
opens_natively vantrel.exe \
  "$("$WINE" "$exe" encrypt --format hex --pass env:VANTREL_INTEROP_KEY "$plain" | tr -d '\r')"
echo "cipher texts cross between the native vantrel, Vantrel.dll and vantrel.exe"
