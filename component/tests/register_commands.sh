#!/bin/sh
# What an administrator scripts: the register and unregister .cmd scripts of the zip with each
# spelling of /user and with arguments they must refuse, vantrel.exe register refusing a DLL that
# is not ours or of the other bitness, a relative path taken from the current folder, unregistering
# a registration whose folder was deleted (by its path, and --user without one), machine
# registration below HKLM even when the user has a key of the same name, and the help and exit
# codes. Each case states the exit status it expects and what the registry must then hold.
# Usage: register_commands.sh VANTREL_EXE DLL BITS IDS SCRIPTS_DIR OTHER_BITNESS_DLL
#   (environment: the Wine test settings)
set -u
exe=$1 dll=$2 bits=$3 ids=$4 scripts=$5 other_dll=$6
. "$ids"
failed=0
fail() { printf 'FAIL: %s\n' "$*"; failed=1; }
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel reg ñ.XXXXXX")
log=$work/log
trap 'rm -rf "$work"' EXIT
user=HKCU\\Software\\Classes
machine=HKLM\\Software\\Classes

# The zip's layout: the scripts at the top, the DLL and the tool in the bitness's folder.
kit=$work/kit
mkdir -p "$kit/win$bits"
cp "$exe" "$dll" "$kit/win$bits/"
cp "$scripts"/*.cmd "$kit/"
kit_dll=$(winpath "$kit/win$bits/Vantrel.dll")

run() { # expected status, then a program and its arguments; its output goes to $out
  want=$1
  shift
  "$WINE" "$@" </dev/null >"$log" 2>&1
  got=$?
  out=$(tr -d '\r' <"$log")
  [ "$got" = "$want" ] || fail "$* gave exit $got, not $want: $out"
}
tool() { want=$1; shift; run "$want" "$exe" "$@"; }
script() { want=$1 name=$2; shift 2; run "$want" cmd /c "$(winpath "$kit/$name-win$bits.cmd")" "$@"; }
server() { # root: the class's registered server there, empty when none (reg writes code page 850)
  "$WINE" reg query "$1\\CLSID\\$clsid\\InprocServer32" /ve "/reg:$bits" 2>/dev/null |
    iconv -f CP850 -t UTF-8 | tr -d '\r' |
    sed -n 's/^ *[^ ].*REG_SZ *//p'
}
expect_server() { # label, root, expected server ('' for none)
  got=$(server "$2")
  [ "$got" = "$3" ] || fail "$1: the server below $2 is '$got', not '$3'"
}
# Every key registration writes, in both registry views, asked in one Wine process.
printf '@echo off\r\nfor %%%%v in (32 64) do for %%%%k in (%%*) do call :ask "%%%%~k" %%%%v\r\nexit /b 0\r\n:ask\r\nreg query "%%~1" /reg:%%2 >nul 2>&1\r\nif not errorlevel 1 echo %%2 %%~1\r\n' >"$work/left.cmd"
expect_clean() { # label, root
  left=$("$WINE" cmd /c "$(winpath "$work/left.cmd")" "$2\\CLSID\\$clsid" "$2\\Vantrel.clsVantrel" \
    "$2\\Interface\\$iid" "$2\\TypeLib\\$libid" </dev/null 2>/dev/null | tr -d '\r')
  [ -z "$left" ] || fail "$1: left in the registry (view, key): $left"
}

tool 0 unregister "$(winpath "$dll")"
expect_clean "before the cases" "$machine"

# The scripts: each spelling of the per-user flag, any case, and nothing else.
for flag in /user -USER --User; do
  script 0 register "$flag"
  expect_server "register $flag" "$user" "$kit_dll"
  expect_server "register $flag" "$machine" ""
  script 0 unregister "$flag"
  expect_clean "unregister $flag" "$user"
done
for args in "user" "-u" "/user extra"; do
  # shellcheck disable=SC2086
  script 2 register $args
  # shellcheck disable=SC2086
  script 2 unregister $args
  expect_clean "register $args" "$user"
  expect_clean "register $args" "$machine"
done
script 0 register
expect_server "register for the machine" "$machine" "$kit_dll"
expect_server "register for the machine" "$user" ""
script 0 unregister
expect_clean "unregister for the machine" "$machine"

# Files that are not a Vantrel.dll of this bitness, for both modes: nothing is written.
scrrun=$VANTREL_WIN_SYSTEM_DIR\\scrrun.dll
for mode in --user ""; do
  # shellcheck disable=SC2086
  tool 2 register $mode "$scrrun"
  case $out in *"not a Vantrel.dll"*) ;; *) fail "register $mode scrrun.dll says: $out" ;; esac
  # shellcheck disable=SC2086
  tool 2 register $mode "$(winpath "$kit/register-win$bits.cmd")"
  # shellcheck disable=SC2086
  tool 2 register $mode 'Z:\no\such\Vantrel.dll'
  expect_clean "refused files ($mode)" "$user"
  expect_clean "refused files ($mode)" "$machine"
done
[ "$bits" = 64 ] && other=32 || other=64
if [ -f "$other_dll" ]; then
  for command in register unregister; do
    tool 2 "$command" --user "$(winpath "$other_dll")"
    case $out in
      *"$other-bit DLL"*"win$other"*) ;;
      *) fail "$command of the $other-bit DLL says: $out" ;;
    esac
  done
  expect_clean "the $other-bit DLL" "$user"
else
  echo "no $other-bit build at $other_dll: its case is left out"
fi

# A relative path is the current folder's, not the tool's, and the message shows the full path.
mkdir "$work/elsewhere"
cp "$dll" "$work/elsewhere/"
elsewhere_dll=$(winpath "$work/elsewhere/Vantrel.dll")
(cd "$work/elsewhere" && tool 0 register --user Vantrel.dll && printf '%s' "$out" >"$work/said")
expect_server "a relative path" "$user" "$elsewhere_dll"
grep -qF "$elsewhere_dll" "$work/said" || fail "the message names no full path: $(cat "$work/said")"

# A registration whose folder is gone: by its path, and --user without one.
rm -rf "$work/elsewhere"
tool 0 unregister --user "$elsewhere_dll"
expect_clean "unregister --user of a deleted folder" "$user"
mkdir "$work/gone"
cp "$dll" "$work/gone/"
tool 0 register --user "$(winpath "$work/gone/Vantrel.dll")"
rm -rf "$work/gone"
tool 2 unregister --user "$kit_dll"
expect_server "unregister --user of another path" "$user" "$(winpath "$work/gone/Vantrel.dll")"
tool 0 unregister --user
expect_clean "unregister --user without a path" "$user"
mkdir "$work/gone"
cp "$dll" "$work/gone/"
tool 0 register "$(winpath "$work/gone/Vantrel.dll")"
rm -rf "$work/gone"
tool 0 unregister "$(winpath "$work/gone/Vantrel.dll")"
expect_clean "unregister of a deleted folder" "$machine"

# A user's key of the class's name does not take the machine's registration.
"$WINE" reg add "$user\\CLSID\\$clsid" /f "/reg:$bits" >/dev/null 2>&1
tool 0 register "$kit_dll"
expect_server "register with a user's key" "$machine" "$kit_dll"
expect_server "register with a user's key" "$user" ""
"$WINE" reg delete "$user\\CLSID\\$clsid" /f "/reg:$bits" >/dev/null 2>&1
tool 0 unregister "$kit_dll"

# Help and the unknown command name the registration commands and their exit codes.
tool 0 --help
case $out in *"  register "*"2 a usage error"*) ;; *) fail "--help: $out" ;; esac
tool 0 help register
case $out in *"Usage: vantrel register"*"Exit status"*) ;; *) fail "help register: $out" ;; esac
tool 2 frobnicate
case $out in *register*unregister*) ;; *) fail "an unknown command says: $out" ;; esac

# As the fixture left it, for what runs next in the prefix.
tool 0 register "$(winpath "$dll")"
[ "$failed" = 0 ] && echo "registration commands and scripts: passed"
exit "$failed"
