#!/bin/sh
# Creates the test run's Wine prefix afresh and registers the DLL with the prefix's own regsvr32.
# Usage: prefix.sh DLL   (environment: WINEPREFIX, WINE, WINESERVER, VANTREL_WIN_SYSTEM_DIR)
set -eu
dll=$1
"$WINESERVER" -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
"$WINE" wineboot --init >/dev/null 2>&1
"$WINESERVER" -w
"$WINE" "$VANTREL_WIN_SYSTEM_DIR\\regsvr32.exe" /s "Z:$(printf '%s' "$dll" | tr / '\\')"
"$WINESERVER" -w
echo "prefix $WINEPREFIX ready, $(basename "$dll") registered"
