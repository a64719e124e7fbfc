#!/bin/sh
# vantrel.exe register and unregister, with and without --user, in the test prefix: --user writes
# the class and ProgID below HKCU\Software\Classes and nothing below HKLM, and unregister --user
# leaves nothing of ours in the user's hive; without --user the tool registers as regsvr32 does,
# and a VBScript client then creates the object.
# Wine's COM looks classes up in HKLM\Software\Classes only, and its RegisterTypeLibForUser
# registers for the machine, so a client cannot find a per-user registration under Wine: that
# half is proved by the keys the tool writes.
# Usage: user_registration.sh VANTREL_EXE DLL BITS IDS VBSCRIPT_TEST
#   (environment: the Wine test settings)
set -u
exe=$1 dll=$2 bits=$3 ids=$4 script=$5
here=$(dirname "$0")
. "$ids"
failed=0
fail() { printf 'FAIL: %s\n' "$*"; failed=1; }
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
dll_path=$(winpath "$dll")
log=$(mktemp)
query_log=$(mktemp)
trap 'rm -f "$log" "$query_log"' EXIT
# Runs vantrel.exe; its output goes to $out, its status is the function's.
tool() {
  "$WINE" "$exe" "$@" >"$log" 2>&1
  status=$?
  out=$(tr -d '\r' <"$log")
  return "$status"
}
# Runs reg query, its reply in $reply: 0 when the key is there, 1 when reg says it is not. A run
# that says neither (a Wine process that could not start on a loaded machine) is tried again, and
# after three such runs the test fails with what reg said.
query() {
  for _ in 1 2 3; do
    "$WINE" reg query "$@" >"$query_log" 2>&1
    status=$?
    reply=$(tr -d '\r' <"$query_log")
    [ "$status" = 0 ] && return 0
    case $reply in *"Unable to find the specified registry key"*) return 1 ;; esac
  done
  fail "reg query $* ended with status $status: $reply"
  return 1
}
has() { # view, key
  query "$2" "/reg:$1"
}
value() { # key, then /ve or /v NAME: the value's data
  key=$1
  shift
  query "$key" "$@" "/reg:$bits" && printf '%s\n' "$reply" | sed -n 's/^ *[^ ].*REG_SZ *//p'
}
user=HKCU\\Software\\Classes
machine=HKLM\\Software\\Classes
ours="CLSID\\$clsid Vantrel.clsVantrel TypeLib\\$libid Interface\\$iid"

tool unregister "$dll_path" || fail "unregistering the machine's registration: $out"
has "$bits" "$machine\\CLSID\\$clsid" && fail "the machine still registers the class"

tool register --user "$dll_path" || fail "register --user: $out"
server="$user\\CLSID\\$clsid\\InprocServer32"
[ "$(value "$server" /ve)" = "$dll_path" ] ||
  fail "InprocServer32 below HKCU is '$(value "$server" /ve)', not $dll_path"
[ "$(value "$server" /v ThreadingModel)" = Apartment ] ||
  fail "ThreadingModel below HKCU is '$(value "$server" /v ThreadingModel)'"
[ "$(value "$user\\Vantrel.clsVantrel\\CLSID" /ve)" = "$clsid" ] || fail "no ProgID below HKCU"
for key in "CLSID\\$clsid" Vantrel.clsVantrel; do
  has "$bits" "$machine\\$key" && fail "register --user wrote $machine\\$key"
done

tool unregister --user "$dll_path" || fail "unregister --user: $out"
for key in $ours; do
  for view in 32 64; do
    has "$view" "$user\\$key" && fail "left in the user's hive ($view-bit view): $key"
  done
done

# Bad command lines change nothing.
tool register && fail "register without a path succeeded"
tool register --user 'Z:\no\such\Vantrel.dll' && fail "a missing DLL registered"
has "$bits" "$user\\CLSID\\$clsid" && fail "a failed registration wrote below HKCU"

# As regsvr32 does, for what runs next in the prefix.
tool register "$dll_path" || fail "register: $out"
sh "$here/../../cmake/wine/cscript.sh" "$script" >/dev/null ||
  fail "the VBScript client after vantrel register"

[ "$failed" = 0 ] && echo "register and unregister, with and without --user: passed"
exit "$failed"
