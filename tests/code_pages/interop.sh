#!/bin/sh
# Cipher texts of Vantrel.dll under Wine with a locale whose ANSI code page is CODEPAGE open with
# the native vantrel --codepage CODEPAGE, and one the native tool made opens in the DLL; under
# code page 1252 the native tool refuses them and says they may come from another code page.
# vantrel.exe --codepage CODEPAGE makes one more, through the Windows conversion itself.
# Wine takes the ANSI code page from the locale of each process, so only the DLL's client runs
# under LOCALE (which this system need not have).
# Usage: interop.sh NATIVE_VANTREL CODEPAGE LOCALE PLAIN KEY VANTREL_EXE
#        (environment: the Wine settings)
set -u
cli=$1 codepage=$2 locale=$3 plain=$4 key=$5 exe=$6
if [ ! -x "$cli" ]; then
  echo "no native vantrel at $cli (build the native preset first): skipped"
  exit 77
fi
# UTF-8 <-> the hex of UTF-16 code units, the form the cipher texts cross the console in.
to_hex() { printf '%s' "$1" | python3 -c 'import sys; print(sys.stdin.read().encode("utf-16-be").hex())'; }
from_hex() { python3 -c 'import sys; sys.stdout.write(bytes.fromhex(sys.argv[1]).decode("utf-16-be"))' "$1"; }
export VANTREL_INTEROP_KEY="$key"

# Wine's conversion of a double-byte code page differs from Windows's (which the native tool
# follows) for a few characters, so now and then a cipher text holds one that the other side reads
# otherwise: a native one the DLL under Wine cannot open, or one the DLL or vantrel.exe made
# through Wine's conversion that the native tool cannot. Such a round is made again with new
# cipher texts, up to three times; a real fault fails every round.
one_round() {
  native=""
  for attempt in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
    native=$("$cli" encrypt --codepage "$codepage" --format text --pass env:VANTREL_INTEROP_KEY \
      "$plain") && break
  done
  [ -n "$native" ] || { echo "FAIL: the native vantrel could not encrypt under $codepage"; return 1; }
  out=$(LC_ALL=$locale sh "$(dirname "$0")/../../cmake/wine/cscript.sh" "$(dirname "$0")/interop.js" \
    "$(to_hex "$plain")" "$(to_hex "$key")" "$(to_hex "$native")")
  status=$?
  printf '%s\n' "$out"
  [ "$status" -eq 0 ] || { echo "native cipher text $(to_hex "$native")"; return 1; }
  exe_cipher=""
  for attempt in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
    exe_cipher=$("$WINE" "$exe" encrypt --codepage "$codepage" --format text \
      --pass env:VANTREL_INTEROP_KEY "$plain") && break
  done
  [ -n "$exe_cipher" ] || { echo "FAIL: vantrel.exe could not encrypt under $codepage"; return 1; }
  for hex in $(printf '%s\n' "$out" | sed -n 's/^CIPHER //p') "$(to_hex "$exe_cipher")"; do
    cipher=$(from_hex "$hex")
    opened=$(printf '%s' "$cipher" | "$cli" decrypt --codepage "$codepage" --format text \
      --pass env:VANTREL_INTEROP_KEY) || { echo "FAIL: $hex did not open under $codepage"; return 1; }
    [ "$opened" = "$plain" ] || { echo "FAIL: $hex opened to \"$opened\""; return 1; }
    wrong=$(printf '%s' "$cipher" | "$cli" decrypt --format text --lossy \
      --pass env:VANTREL_INTEROP_KEY 2>&1 >/dev/null)
    case "$wrong" in
      *"may come from another code page than 1252"*) ;;
      *) echo "FAIL: under 1252, $hex gave: $wrong"; return 1 ;;
    esac
  done
}
passed=""
for round in 1 2 3; do
  if one_round; then
    passed=yes
    break
  fi
  echo "round $round of 3 failed"
done
[ -n "$passed" ] || exit 1
echo "cipher texts of code page $codepage cross between Vantrel.dll, vantrel.exe and the native vantrel"
