#!/usr/bin/env bash
# Values/s of `vantrel decrypt --lines` and `vantrel encrypt --lines` against --jobs, for texts of
# several lengths, into /dev/null (so no disk is timed): the curves that bench/plots.py draws and
# the data a default job count is chosen from. Each point is the best of RUNS runs. Never part of
# scripts/test.sh; wants a quiet machine.
#
# Usage: bench/jobs_sweep.sh [values, default 500000] [runs, default 3] [lengths, default "20 100 1000"]
# Writes build/bench/jobs_sweep.csv (command,length,jobs,values_per_second), which bench/plots.py
# draws into docs/batch_jobs.svg.
set -euo pipefail
cd "$(dirname "$0")/.."
values=${1:-500000}
runs=${2:-3}
lengths=${3:-20 100 1000}
cmake --preset native >/dev/null
cmake --build --preset native -j 4 --target vantrel >/dev/null
tool=$PWD/build/native/cli/vantrel
data=build/bench/jobs
mkdir -p "$data"
export VANTREL_BENCH_KEY='bench key text'
pass=(--pass env:VANTREL_BENCH_KEY)
now() { date +%s.%N; }
best_of() {
  local best="" t0 t1 elapsed
  for ((r = 0; r < runs; r++)); do
    t0=$(now)
    "$@" >/dev/null
    t1=$(now)
    elapsed=$(awk "BEGIN { print $t1 - $t0 }")
    if [[ -z $best ]] || awk "BEGIN { exit !($elapsed < $best) }"; then best=$elapsed; fi
  done
  echo "$best"
}
out=build/bench/jobs_sweep.csv
echo "command,length,jobs,values_per_second" >"$out"
for length in $lengths; do
  # Fewer values of the long texts, so each run stays near a second.
  n=$((values * 100 / (length > 100 ? length : 100)))
  plain=$data/plain-$length-$n.txt cipher=$data/cipher-$length-$n.txt
  if [[ ! -s $plain ]]; then
    awk -v n="$n" -v len="$length" 'BEGIN {
      srand(54321)
      a = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;-"
      for (i = 0; i < n; i++) {
        line = ""
        for (k = 0; k < len; k++) line = line substr(a, int(rand() * length(a)) + 1, 1)
        print line
      }
    }' >"$plain"
    "$tool" encrypt --lines "${pass[@]}" --in "$plain" --out "$cipher"
  fi
  for ((jobs = 1; jobs <= $(nproc); jobs++)); do
    t=$(best_of "$tool" decrypt --lines --jobs "$jobs" "${pass[@]}" --in "$cipher" --out /dev/null)
    echo "decrypt,$length,$jobs,$(awk "BEGIN { printf \"%.0f\", $n / $t }")" | tee -a "$out"
    t=$(best_of "$tool" encrypt --lines --jobs "$jobs" "${pass[@]}" --in "$plain" --out /dev/null)
    echo "encrypt,$length,$jobs,$(awk "BEGIN { printf \"%.0f\", $n / $t }")" | tee -a "$out"
  done
done
echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), nproc $(nproc), load average $(cut -d' ' -f1-3 /proc/loadavg) at the end." | tee "$out.machine"
