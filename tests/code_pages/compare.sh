#!/bin/sh
# Dumps how Windows (Wine) converts every supported code page and holds the native code pages of
# build/native to it, entry by entry.
# Usage: compare.sh WINDOWS_DUMP_EXE NATIVE_COMPARE   (environment: the Wine settings)
set -u
exe=$1 compare=$2
if [ ! -x "$compare" ]; then
  echo "no native $compare (build the native preset first): skipped"
  exit 77
fi
dump=code_pages_windows.txt
rm -f "$dump"
"$WINE" "$exe" "$dump" || {
  echo "FAIL: the dump under Wine failed"
  exit 1
}
"$compare" "$dump"
