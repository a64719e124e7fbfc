#!/bin/sh
# Creates the test run's Wine prefix afresh and registers the DLL with the prefix's own regsvr32.
# Usage: prefix.sh DLL   (environment: WINEPREFIX, WINE, WINESERVER, VANTREL_WIN_SYSTEM_DIR)
set -eu
dll=$1
log=$(mktemp "${TMPDIR:-/tmp}/vantrel-wineboot.XXXXXX")
trap 'rm -f "$log"' EXIT
# An earlier run's server is ended and awaited first: a new prefix can get the old one's inode, and
# so its server, which then resets the first client's connection as it goes.
"$WINESERVER" -k 2>/dev/null || true
"$WINESERVER" -w 2>/dev/null || true
made=""
for attempt in 1 2 3; do
  rm -rf "$WINEPREFIX"
  if "$WINE" wineboot --init >"$log" 2>&1 && "$WINESERVER" -w; then
    made=yes
    break
  fi
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
  echo "prefix.sh: wineboot --init failed (attempt $attempt of 3):" >&2
  tail -n 20 "$log" >&2
done
[ -n "$made" ] || { echo "prefix.sh: no Wine prefix could be made" >&2; exit 1; }
"$WINE" "$VANTREL_WIN_SYSTEM_DIR\\regsvr32.exe" /s "Z:$(printf '%s' "$dll" | tr / '\\')" ||
  { status=$?; echo "prefix.sh: regsvr32 failed with exit status $status" >&2; exit 1; }
"$WINESERVER" -w
# One server for the whole run (Debian's wineserver ends with its last client, -p0): a client that
# reaches a server shutting down between two tests fails with "recvmsg: Connection reset by peer".
# wine_stop ends it.
"$WINESERVER" -p </dev/null >/dev/null 2>&1
# The prefix's own services live as long as that server: started here, away from any test's
# output, which CTest would otherwise wait on until the run ends.
"$WINE" wineboot </dev/null >/dev/null 2>&1
echo "prefix $WINEPREFIX ready, $(basename "$dll") registered"
