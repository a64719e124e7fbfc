#!/usr/bin/env bash
# Fuzzes every target of a build (the clang-asan preset's) for SECONDS each, up to JOBS targets at
# a time, starting from the seed corpus in fuzz/corpus/ and the inputs earlier runs found (kept in
# the build directory). Any crash fails the run and names the input: copy it into
# fuzz/regressions/<target>/, where the replay tests of every build run it again.
#
# Usage: fuzz/run.sh [BUILD_DIR] [SECONDS] [JOBS]   (defaults: build/clang-asan, 60, nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/clang-asan}
seconds=${2:-60}
jobs=${3:-$(nproc)}
targets=(decrypt_fuzzer ansi_fuzzer utf_fuzzer codec_fuzzer pass_fuzzer options_fuzzer batch_fuzzer)
out=$build/fuzz/run
mkdir -p "$out"

fuzz_one() {
  local t=$1 bin=$build/fuzz/$1 work=$out/$1
  mkdir -p "$work/corpus" "$work/artifacts"
  local max_len=4096
  # Long buffers come from the repeat byte; the raw input stays short enough to mutate quickly.
  [ "$t" = decrypt_fuzzer ] && max_len=1024
  "$bin" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "fuzz/corpus/$t" \
    </dev/null >"$work/log" 2>&1
}
export -f fuzz_one
export build seconds out

status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one {}' || status=1

for t in "${targets[@]}"; do
  log=$out/$t/log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
  crashes=$(find "$out/$t/artifacts" -type f | wc -l)
  printf '%-16s %10s runs in %4s s, %s crash inputs\n' "$t" "${runs:-?}" "${secs:-?}" "$crashes"
  if [ "$crashes" -gt 0 ]; then
    status=1
    tail -n 30 "$log"
    find "$out/$t/artifacts" -type f -printf "keep it: cp %p fuzz/regressions/$t/\n"
  fi
done
exit $status
