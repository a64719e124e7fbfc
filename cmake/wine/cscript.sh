#!/bin/sh
# Runs a client script (.vbs or .js) through the prefix's cscript, after the shared checks of
# check.vbs or check.js, and passes only on the summary line "N passed, 0 failed" with N > 0,
# within VANTREL_CSCRIPT_TIMEOUT seconds (default 120). Usage: cscript.sh SCRIPT [ARGUMENTS...]
set -u
script=$1
shift
extension=${script##*.}
log=$(mktemp)
client=$(mktemp --suffix=".$extension")
trap 'rm -f "$log" "$client"' EXIT
cat "$(dirname "$0")/check.$extension" "$script" >"$client"
timeout -k 10 "${VANTREL_CSCRIPT_TIMEOUT:-120}" \
  "$WINE" "$VANTREL_WIN_SYSTEM_DIR\\cscript.exe" //nologo "Z:$(printf '%s' "$client" | tr / '\\')" \
  "$@" >"$log" 2>&1
status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  tr -d '\r' <"$log"
  echo "the script did not end within ${VANTREL_CSCRIPT_TIMEOUT:-120} s"
  exit 1
fi
out=$(tr -d '\r' <"$log")
printf '%s\n' "$out"
summary=$(printf '%s\n' "$out" | grep -E '^[0-9]+ passed, [0-9]+ failed$' | tail -n 1)
case "$summary" in
  "") echo "no summary line: the script died before its end"; exit 1 ;;
  "0 passed, "*) echo "the script checked nothing"; exit 1 ;;
  *", 0 failed") exit "$status" ;;
  *) exit 1 ;;
esac
