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
# One server for the whole run (Debian's wineserver ends with its last client, -p0): a client that
# reaches a server shutting down between two tests fails with "recvmsg: Connection reset by peer".
# wine_stop ends it.
"$WINESERVER" -p </dev/null >/dev/null 2>&1
# The prefix's own services live as long as that server: started here, away from any test's
# output, which CTest would otherwise wait on until the run ends.
"$WINE" wineboot </dev/null >/dev/null 2>&1
echo "prefix $WINEPREFIX ready, $(basename "$dll") registered"
