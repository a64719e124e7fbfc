#!/bin/sh
# Reads the built Vantrel.dll back with the toolchain's objdump: the export directory (the four
# exports with ordinals 1..4, the file named Vantrel.dll), only system imports (no MinGW runtime
# DLL), the resources with their languages, and the version block's numbers and strings.
# Usage: check_pe.sh OBJDUMP OBJCOPY DLL IDS   (IDS: the build's Vantrel_ids.sh)
set -u
objdump=$1 objcopy=$2 dll=$3 ids=$4
failed=0
fail() { echo "FAIL: $*"; failed=1; }

headers=$("$objdump" -p "$dll") || { echo "objdump failed"; exit 1; }

printf '%s\n' "$headers" | grep -Eq '^Name[[:space:]]+[0-9a-f]+ Vantrel\.dll$' ||
  fail "the export directory does not name the file Vantrel.dll"
printf '%s\n' "$headers" | grep -Eq '^Ordinal Base[[:space:]]+1$' || fail "ordinal base is not 1"
exports=$(printf '%s\n' "$headers" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' | sort -u)
expected="0 DllCanUnloadNow
1 DllGetClassObject
2 DllRegisterServer
3 DllUnregisterServer"
[ "$exports" = "$expected" ] || fail "exports (index from base 1) are: $exports"

imports=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort)
for name in $imports; do
  case "$name" in
    advapi32.dll | bcrypt.dll | kernel32.dll | msvcrt.dll | ole32.dll | oleaut32.dll) ;;
    *) fail "imports $name" ;;
  esac
done

resources=$(printf '%s\n' "$headers" | sed -n '/Resource Directory section/,/String table/p')
# Type entries stand 3 spaces in, names 5, languages 7.
check_resource() { # type (name or 0x0000NN), language as objdump prints it
  printf '%s\n' "$resources" | awk -v type="$1" -v lang="$2" '
    /^[0-9a-f]+   Entry: name:/ { sub(/.*\]: /, ""); sub(/,.*/, ""); current = $0 }
    /^[0-9a-f]+   Entry: ID:/ { sub(/.*ID: /, ""); sub(/,.*/, ""); current = $0 }
    /^[0-9a-f]+       Entry: ID:/ { sub(/.*ID: /, ""); sub(/,.*/, "");
      if (current == type && $0 == lang) found = 1 }
    END { exit !found }'
}
check_resource TYPELIB 00000000 || fail "no TYPELIB resource in the neutral language"
check_resource _IID_CLSVANTREL 00000000 || fail "no _IID_CLSVANTREL resource in the neutral language"
check_resource 0x000010 0x000c0a || fail "no version resource in language 0x0C0A"

rsrc=$(mktemp)
trap 'rm -f "$rsrc"' EXIT
"$objcopy" -O binary --only-section=.rsrc "$dll" "$rsrc"
# The fixed part follows the signature 0xFEEF04BD: struct version, file and product versions,
# flags mask, flags, operating system, file type.
fixed=$(od -An -v -tx1 "$rsrc" | tr -s ' \n' '  ' | sed -n 's/.*bd 04 ef fe \(.\{143\}\).*/\1/p')
expected_fixed="00 00 01 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 04 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
[ "$fixed" = "$expected_fixed" ] || fail "fixed version info is: $fixed"

# _IID_CLSVANTREL: the length 16, then the identifier of _clsVantrel in its in-memory layout.
. "$ids"
iid=$(printf '%s' "$iid" | tr 'A-F' 'a-f' | tr -d '{}-')
swap() { printf '%s' "$1" | sed 's/\(..\)/\1 /g' | awk '{ for (i = NF; i > 0; i--) printf "%s ", $i }'; }
iid_bytes="10 00 00 00 $(swap "$(printf '%s' "$iid" | cut -c1-8)")$(swap "$(printf '%s' "$iid" | cut -c9-12)")$(swap "$(printf '%s' "$iid" | cut -c13-16)")$(printf '%s' "$iid" | cut -c17-32 | sed 's/\(..\)/\1 /g')"
od -An -v -tx1 "$rsrc" | tr -s ' \n' '  ' | grep -q "$iid_bytes" ||
  fail "no _IID_CLSVANTREL record $iid_bytes"
# Length fields decode as stray single characters; the keys and values are the longer runs.
strings=$(iconv -f UTF-16LE -t UTF-8 -c <"$rsrc" | tr -c '[:print:]' '\n' |
  sed -n '/^StringFileInfo$/,/^VarFileInfo$/p' | grep -E '^.{2,}$')
expected_strings="StringFileInfo
0C0A04B0
CompanyName
The Vantrel developers
ProductName
Vantrel
FileVersion
1.00
ProductVersion
1.00
InternalName
Vantrel
OriginalFilename
Vantrel.dll
OLESelfRegister
VarFileInfo"
[ "$strings" = "$expected_strings" ] || fail "version strings are:
$strings"
iconv -f UTF-16LE -t UTF-8 -c <"$rsrc" | tr -c '[:print:]' '\n' | grep -qx Translation ||
  fail "no Translation entry"
od -An -v -tx1 "$rsrc" | tr -s ' \n' '  ' | grep -q '54 00 72 00 61 00 6e 00 73 00 6c 00 61 00 74 00 69 00 6f 00 6e 00 00 00 00 00 0a 0c b0 04' ||
  fail "the translation entry is not 0x0C0A, 0x04B0"

[ "$failed" -eq 0 ] && echo "exports, imports, resources and version block as expected"
exit "$failed"
