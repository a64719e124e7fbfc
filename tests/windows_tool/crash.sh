#!/bin/sh
# A crash in a worker thread ends the program with a line naming the exception and a non-zero
# status: Windows gives the exception's code, 0xc0000005, of which Wine hands the shell the low
# byte.
# Usage: crash.sh CRASH_IN_THREAD_EXE   (environment: the Wine settings)
set -u
log=$(mktemp "${TMPDIR:-/tmp}/vantrel-crash.XXXXXX") || exit 1
trap 'rm -f "$log"' EXIT
"$WINE" "$1" >/dev/null 2>"$log"
status=$?
message=$(tr -d '\r' < "$log")
echo "status $status: $message"
case $message in
  *"internal failure: exception 0xc0000005"*) ;;
  *) echo "FAIL: no line naming the access violation"; exit 1 ;;
esac
[ "$status" -ne 0 ] || { echo "FAIL: the crashed program exited 0"; exit 1; }
