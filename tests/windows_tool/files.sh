#!/bin/sh
# vantrel.exe's files under Wine, against what the native tool does: what --out does to read-only
# and hidden files, devices and links, what a folder given as input is called, the registration
# commands in the help, and a key file with a byte order mark. One row per case.
# Usage: files.sh NATIVE_VANTREL VANTREL_EXE   (environment: the Wine settings)
set -u
native=$1 exe=$2
if [ ! -x "$native" ]; then
  echo "no native vantrel at $native (build the native preset first): skipped"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-files.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
fail() {
  echo "FAIL: $case_name: $*"
  failures=$((failures + 1))
}
attrib() { "$WINE" cmd /c attrib "$@" 2>/dev/null | tr -d '\r'; }
# The attribute letters attrib shows for a file.
attributes() { attrib "$1" | sed 's/Z:.*//; s/ //g'; }
opens_to() { # file, plain: the native tool opens the file's cipher text to plain
  opened=$("$native" decrypt --pass pass:k --in "$1") || {
    fail "the native tool cannot open $1"
    return
  }
  [ "$opened" = "$2" ] || fail "$1 opened to '$opened', not '$2'"
}

# Each case sets its files up, runs vantrel.exe and checks what it left.
case_read_only() {
  echo old > f
  attrib +r f > /dev/null
  run 2 "cannot write 'f'" encrypt --pass pass:k --out f hi
  [ "$(cat f)" = old ] || fail "the read-only file was replaced"
  case $(attributes f) in *R*) ;; *) fail "the read-only attribute is gone" ;; esac
}
case_hidden_and_system() {
  echo old > f
  attrib +h f > /dev/null
  attrib +s f > /dev/null
  run 0 "" encrypt --pass pass:k --out f hi
  opens_to f hi
  case $(attributes f) in *S*H* | *H*S*) ;; *) fail "attributes now '$(attributes f)'" ;; esac
}
case_nul_device() {
  run 0 "" encrypt --pass pass:k --out NUL hi
  for left in * .*vantrel-*; do
    [ ! -e "$left" ] || [ "$left" = exe.log ] || fail "left $left"
  done
}
case_symbolic_link() {
  echo old > real
  ln -s real link
  run 0 "" encrypt --pass pass:k --out link hi
  [ -L link ] || fail "the link became a file"
  opens_to real hi
}
case_hard_link() {
  echo old > first
  ln first second
  run 0 "" encrypt --pass pass:k --out second hi
  [ "$(stat -c %i first)" = "$(stat -c %i second)" ] || fail "the two names are two files now"
  opens_to first hi
}
case_folder_as_input() {
  mkdir folder
  run 2 "cannot read 'folder': Is a directory" encrypt --pass pass:k --in folder
  run 2 "cannot read 'folder': Is a directory" encrypt --lines --pass pass:k --in folder
}
case_folder_as_key_file() {
  mkdir folder
  run 2 "cannot read 'folder': Is a directory" encrypt --pass file:folder hi
}
case_key_file_with_byte_order_mark() {
  printf '\357\273\277k\r\n' > key.txt
  run 0 "" encrypt --pass file:key.txt --out f hi
  opens_to f hi
}
case_help_names_registration() {
  run 0 "" --help
  if ! grep -q '^  register ' exe.log || ! grep -q '^  unregister' exe.log; then
    fail "no registration commands"
  fi
  run 0 "Usage: vantrel register" help register
}

# Runs vantrel.exe: the expected exit status, and a text its output must hold ("" for none).
run() { # status, text, arguments...
  want=$1 text=$2
  shift 2
  "$WINE" "$exe" "$@" > exe.log 2>&1
  status=$?
  [ "$status" -eq "$want" ] || fail "'$*' exited $status, not $want: $(tr -d '\r' < exe.log)"
  if [ -n "$text" ] && ! grep -qF "$text" exe.log; then
    fail "'$*' said: $(tr -d '\r' < exe.log)"
  fi
  for left in .*vantrel-*; do
    [ ! -e "$left" ] || fail "the temporary file $left is left"
  done
}

for case_name in read_only hidden_and_system nul_device symbolic_link hard_link folder_as_input \
  folder_as_key_file key_file_with_byte_order_mark help_names_registration; do
  mkdir "$case_name" && cd "$case_name" || exit 1
  "case_$case_name"
  cd .. || exit 1
done
if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "read-only, hidden, device and linked targets, folders, registration help and BOM key files" \
  "as the native tool handles them"
