#!/bin/sh
# The 32- and the 64-bit Vantrel.dll registered side by side in one 64-bit prefix: unregistering
# one bitness leaves the other working, because the keys both views share (the ProgID and the
# interface) stay until neither view registers the class; the last one out removes everything.
# A client of the bitness left without a registration gets error 429, in both directions.
# Usage: both_views.sh DLL32 DLL64 IDS VBSCRIPT_TEST OTHER_BITNESS_TEST   (environment: the Wine
# test settings, WINE32 the 32-bit loader, WINE the 64-bit one)
set -u
dll32=$1 dll64=$2 ids=$3 script=$4 other_bitness=$5
here=$(dirname "$0")
if [ ! -f "$dll32" ]; then
  echo "no 32-bit build at $dll32 (build the win32 preset first): skipped"
  exit 77
fi
failed=0
fail() { printf 'FAIL: %s\n' "$*"; failed=1; }
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
# libid, clsid and iid, as the build read them from the IDL.
. "$ids"

regsvr() { # bits, then regsvr32 arguments
  bits=$1
  shift
  if [ "$bits" = 32 ]; then "$WINE32" 'C:\windows\syswow64\regsvr32.exe' /s "$@"
  else "$WINE" 'C:\windows\system32\regsvr32.exe' /s "$@"; fi
}
client() { # bits [SCRIPT]: a VBScript client test through that bitness's cscript
  if [ "$1" = 32 ]; then
    WINE=$WINE32 VANTREL_WIN_SYSTEM_DIR='C:\windows\syswow64' sh "$here/../../cmake/wine/cscript.sh" "${2:-$script}" >/dev/null
  else
    VANTREL_WIN_SYSTEM_DIR='C:\windows\system32' sh "$here/../../cmake/wine/cscript.sh" "${2:-$script}" >/dev/null
  fi
}
has() { # view, key
  "$WINE" reg query "HKCR\\$2" "/reg:$1" >/dev/null 2>&1
}
expect_keys() { # label, then view:key=yes|no ...
  label=$1
  shift
  for spec in "$@"; do
    view=${spec%%:*} rest=${spec#*:} key=${rest%=*} want=${rest##*=}
    if has "$view" "$key"; then got=yes; else got=no; fi
    [ "$got" = "$want" ] || fail "$label: HKCR\\$key in the $view-bit view: expected $want, got $got"
  done
}

regsvr 32 "$(winpath "$dll32")" || fail "registering the 32-bit DLL"
client 32 || fail "the 32-bit client beside the 64-bit registration"
client 64 || fail "the 64-bit client beside the 32-bit registration"

regsvr 64 /u "$(winpath "$dll64")" || fail "unregistering the 64-bit DLL"
client 32 || fail "the 32-bit client after the 64-bit DLL was unregistered"
client 64 "$other_bitness" || fail "the 64-bit client with only the 32-bit DLL registered"
expect_keys "64-bit unregistered" "64:CLSID\\$clsid=no" "32:CLSID\\$clsid=yes" \
  "64:Vantrel.clsVantrel=yes" "64:Interface\\$iid=yes" "32:Interface\\$iid=yes" \
  "64:TypeLib\\$libid\\1.0\\0\\win32=yes" "64:TypeLib\\$libid\\1.0\\0\\win64=no"

regsvr 64 "$(winpath "$dll64")" || fail "registering the 64-bit DLL again"
regsvr 32 /u "$(winpath "$dll32")" || fail "unregistering the 32-bit DLL"
client 64 || fail "the 64-bit client after the 32-bit DLL was unregistered"
client 32 "$other_bitness" || fail "the 32-bit client with only the 64-bit DLL registered"
expect_keys "32-bit unregistered" "32:CLSID\\$clsid=no" "64:CLSID\\$clsid=yes" \
  "64:Vantrel.clsVantrel=yes" "64:Interface\\$iid=yes" "64:TypeLib\\$libid\\1.0\\0\\win64=yes" \
  "64:TypeLib\\$libid\\1.0\\0\\win32=no"

regsvr 64 /u "$(winpath "$dll64")" || fail "unregistering the 64-bit DLL last"
expect_keys "both unregistered" "64:CLSID\\$clsid=no" "32:CLSID\\$clsid=no" \
  "64:Vantrel.clsVantrel=no" "32:Vantrel.clsVantrel=no" "64:Interface\\$iid=no" \
  "32:Interface\\$iid=no" "64:TypeLib\\$libid=no" "32:TypeLib\\$libid=no"

# Leave the prefix as the fixture made it.
regsvr 64 "$(winpath "$dll64")" || fail "registering the 64-bit DLL at the end"
[ "$failed" -eq 0 ] && echo "both bitnesses registered and unregistered each other cleanly"
exit "$failed"
