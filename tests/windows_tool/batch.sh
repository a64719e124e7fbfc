#!/bin/sh
# vantrel.exe's batch mode under Wine, held to the native tool: decrypt and encrypt --lines over
# LINES lines of 100 characters with --jobs 3, 16 and the default, RUNS times each. Every run must
# exit 0, decrypt must give the plain text byte for byte, the native tool must open what encrypt
# wrote, and no temporary file may be left beside the output. Enough lines keep every worker busy,
# and many threads ending together is what once crashed the workers at their exit.
# Usage: batch.sh NATIVE_VANTREL VANTREL_EXE LINES RUNS   (environment: the Wine settings)
set -u
native=$1 exe=$2 lines=$3 runs=$4
if [ ! -x "$native" ]; then
  echo "no native vantrel at $native (build the native preset first): skipped"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-batch.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export VANTREL_BATCH_KEY="clave de lote"

awk -v n="$lines" 'BEGIN {
  a = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,.-"
  srand(21)
  for (i = 0; i < n; i++) {
    s = sprintf("%07d ", i)
    while (length(s) < 100) s = s substr(a, int(rand() * length(a)) + 1, 1)
    print s
  }
}' > plain.txt
"$native" encrypt --lines --quiet --pass env:VANTREL_BATCH_KEY --in plain.txt --out cipher.txt || {
  echo "FAIL: the native vantrel could not encrypt the input"
  exit 1
}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Runs vantrel.exe with the arguments; the status, and no temporary file left, are checked here.
run_exe() { # label, arguments...
  label=$1
  shift
  "$WINE" "$exe" "$@" > exe.log 2>&1
  status=$?
  [ "$status" -eq 0 ] || fail "$label: exit status $status: $(head -c 400 exe.log)"
  for leftover in .*vantrel-*; do
    [ -e "$leftover" ] || continue
    fail "$label: the temporary file $leftover was left"
    rm -f "$leftover"
  done
  return "$status"
}

for jobs in 3 16 default; do
  job_args="--jobs $jobs"
  [ "$jobs" = default ] && job_args=
  run=1
  while [ "$run" -le "$runs" ]; do
    label="decrypt --jobs $jobs, run $run"
    rm -f out.txt
    # shellcheck disable=SC2086 # job_args is empty or two words
    if run_exe "$label" decrypt --lines --quiet $job_args --pass env:VANTREL_BATCH_KEY \
      --in cipher.txt --out out.txt; then
      cmp -s out.txt plain.txt || fail "$label: the output differs from the plain text"
    fi
    label="encrypt --jobs $jobs, run $run"
    rm -f out.txt
    # shellcheck disable=SC2086
    if run_exe "$label" encrypt --lines --quiet $job_args --pass env:VANTREL_BATCH_KEY \
      --in plain.txt --out out.txt; then
      if "$native" decrypt --lines --quiet --pass env:VANTREL_BATCH_KEY --in out.txt \
        --out opened.txt; then
        cmp -s opened.txt plain.txt || fail "$label: the native tool opened other plain texts"
      else
        fail "$label: the native tool could not open the output"
      fi
    fi
    run=$((run + 1))
  done
done
if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s) over $lines lines"
  exit 1
fi
echo "decrypt and encrypt of $lines lines, $runs run(s) each with --jobs 3, 16 and the default:" \
  "all exact, no temporary file left"
