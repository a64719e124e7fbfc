#!/bin/sh
# The .msi under Wine as Group Policy or an administrator's script runs it: msiexec /i /qn puts
# the files under Program Files and registers the class for the machine, so a VBScript client
# creates the object and encrypts; a later version installed over it replaces it (one product
# left, the class still served); msiexec /x /qn then leaves no file and no key of ours. The
# per-user package puts its files in the user's AppData\Local\Programs and its keys below HKCU,
# and takes them away again (Wine's COM reads no per-user class, so no client runs on it).
# Usage: msi_install.sh MSI USER_MSI BITS IDS VBSCRIPT_TEST VANTREL_EXE DLL STAGE
#   (STAGE: the staged install the MSI was made from, for the later version the test builds;
#    environment: the Wine test settings)
set -u
msi=$1 user_msi=$2 bits=$3 ids=$4 script=$5 exe=$6 dll=$7 stage=$8
here=$(cd "$(dirname "$0")" && pwd)
. "$ids"
failed=0
fail() { printf 'FAIL: %s\n' "$*"; failed=1; }
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-msi.XXXXXX")
trap 'rm -rf "$work"' EXIT
[ "$bits" = 64 ] && folder="Program Files" || folder="Program Files (x86)"
installed="$WINEPREFIX/drive_c/$folder/Vantrel"
machine=HKLM\\Software\\Classes
user=HKCU\\Software\\Classes

run() { # expected status, then a program and its arguments
  want=$1
  shift
  "$WINE" "$@" </dev/null >"$work/log" 2>&1
  got=$?
  [ "$got" = "$want" ] || fail "$* gave exit $got, not $want: $(tr -d '\r' <"$work/log")"
}
server() { # [root]
  "$WINE" reg query "${1:-$machine}\\CLSID\\$clsid\\InprocServer32" /ve "/reg:$bits" 2>/dev/null |
    tr -d '\r' | sed -n 's/^ *[^ ].*REG_SZ *//p'
}
products() { # how many products named Vantrel of this bitness are installed
  "$WINE" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s "/reg:$bits" \
    2>/dev/null | tr -d '\r' | grep -c "DisplayName.*Vantrel .*($bits-bit)"
}
client() {
  sh "$here/../../cmake/wine/cscript.sh" "$script" >"$work/client" 2>&1 ||
    fail "$1: the VBScript client failed: $(cat "$work/client")"
}

# Only the package's registration is to serve the client.
run 0 "$exe" unregister "$(winpath "$dll")"

run 0 msiexec /i "$(winpath "$msi")" /qn
for f in Vantrel.dll vantrel.exe README-Windows.txt LICENSE.txt CHANGELOG.txt; do
  [ -f "$installed/$f" ] || fail "msiexec /i did not install $folder\\Vantrel\\$f"
done
[ "$(server)" = "C:\\$folder\\Vantrel\\Vantrel.dll" ] || fail "the class's server is '$(server)'"
client "after msiexec /i"

# A later version of the same bitness replaces this one in place.
version=$(basename "$msi" | sed -n 's/^vantrel-\([0-9.]*\)-win.*/\1/p')
later=$(printf '%s' "$version" | awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }')
python3 "$here/../tools/windows_msi.py" "$stage" "$bits" "$later" "$ids" "$work/later.msi" ||
  fail "building version $later"
run 0 msiexec /i "$(winpath "$work/later.msi")" /qn
[ "$(products)" = 1 ] || fail "after the upgrade to $later, $(products) products are installed"
[ "$(server)" = "C:\\$folder\\Vantrel\\Vantrel.dll" ] || fail "after the upgrade the server is '$(server)'"
client "after the upgrade"

run 0 msiexec /x "$(winpath "$work/later.msi")" /qn
[ -e "$installed" ] && fail "msiexec /x left $(find "$installed" | sed "s|$WINEPREFIX/||")"
[ "$(products)" = 0 ] || fail "msiexec /x left $(products) products installed"
expect_clean() { # label, root
  for key in "CLSID\\$clsid" Vantrel.clsVantrel "Interface\\$iid" "TypeLib\\$libid"; do
    for view in 32 64; do
      "$WINE" reg query "$2\\$key" "/reg:$view" >/dev/null 2>&1 &&
        fail "$1 left $2\\$key in the $view-bit view"
    done
  done
}
expect_clean "msiexec /x" "$machine"

run 0 msiexec /i "$(winpath "$user_msi")" /qn
profile=$("$WINE" cmd /c echo %LOCALAPPDATA% </dev/null 2>/dev/null | tr -d '\r')
for_user="$profile\\Programs\\Vantrel\\win$bits\\Vantrel.dll"
[ "$(server "$user")" = "$for_user" ] || fail "the per-user server is '$(server "$user")', not $for_user"
[ -z "$(server)" ] || fail "the per-user package registered for the machine"
run 0 msiexec /x "$(winpath "$user_msi")" /qn
expect_clean "msiexec /x of the per-user package" "$user"
[ -z "$("$WINE" cmd /c if exist "$for_user" echo left </dev/null 2>/dev/null)" ] ||
  fail "msiexec /x of the per-user package left $for_user"

# As the fixture left it, for what runs next in the prefix.
run 0 "$exe" register "$(winpath "$dll")"
[ "$failed" = 0 ] && echo "msiexec /i, an upgrade and msiexec /x /qn: passed"
exit "$failed"
