#!/bin/sh
# Reads vantrel.exe's resources back: a manifest that asks for no elevation and declares long
# paths, and a version block whose file version is the line vantrel.exe --version prints, so the
# file's properties tell builds apart as the tool does.
# Usage: check_exe.sh OBJCOPY EXE   (environment: the Wine test settings)
set -u
objcopy=$1 exe=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
rsrc=$(mktemp)
trap 'rm -f "$rsrc"' EXIT
"$objcopy" -O binary --only-section=.rsrc "$exe" "$rsrc" || { echo "no resources"; exit 1; }

manifest=$(tr -d '\0' <"$rsrc" | tr '\r' '\n' | sed -n '/<assembly/,/<\/assembly>/p')
printf '%s\n' "$manifest" | grep -q '<longPathAware[^>]*>true</longPathAware>' ||
  fail "the manifest does not declare longPathAware"
printf '%s\n' "$manifest" | grep -q 'requestedExecutionLevel level="asInvoker"' ||
  fail "the manifest does not run as the invoker"

version=$("$WINE" "$exe" --version </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/^vantrel //p')
[ -n "$version" ] || fail "vantrel.exe --version printed no version"
strings=$(iconv -f UTF-16LE -t UTF-8 -c <"$rsrc" | tr -c '[:print:]' '\n' | grep -E '^.{2,}$')
value() { printf '%s\n' "$strings" | sed -n "/^$1\$/{n;p;q}"; }
[ "$(value FileVersion)" = "$version" ] ||
  fail "FileVersion is '$(value FileVersion)', vantrel.exe --version says '$version'"
[ "$(value OriginalFilename)" = vantrel.exe ] || fail "OriginalFilename is '$(value OriginalFilename)'"
[ "$failed" -eq 0 ] && echo "vantrel.exe: manifest and version block ($version) as expected"
exit "$failed"
