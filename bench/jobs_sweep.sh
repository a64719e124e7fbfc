#!/usr/bin/env bash
# Values/s of `vantrel decrypt`, `encrypt` and `rekey` against --jobs, over lines of texts of
# several lengths and over a CSV column of them, into /dev/null (so no disk is timed): the curves
# that bench/plots.py draws and the data the default job counts are chosen from. Each point is the
# best of RUNS runs. Never part of scripts/test.sh; wants a quiet machine. The jobs go from 1 to
# the cores this script may run on (taskset -c 2-14 bench/jobs_sweep.sh: 13).
#
# Usage: bench/jobs_sweep.sh [values, default 500000] [runs, default 3] [lengths, default "20 100 1000"]
# Writes build/bench/jobs_sweep.csv (command,length,jobs,values_per_second; the command is
# "decrypt", "encrypt" or "rekey" for --lines, "decrypt --csv" and "encrypt --csv" for one column),
# which bench/plots.py draws into docs/batch_jobs.svg.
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
    bench/random_texts.sh "$n" "$length" 54321 >"$plain"
    "$tool" encrypt --lines "${pass[@]}" --in "$plain" --out "$cipher"
  fi
  # The same values as one quoted column of a CSV beside an id, as a table's export has them.
  plain_csv=$data/plain-$length-$n.csv cipher_csv=$data/cipher-$length-$n.csv
  if [[ ! -s $plain_csv ]]; then
    awk 'BEGIN { print "id,text" } { print NR ",\"" $0 "\"" }' "$plain" >"$plain_csv"
    "$tool" encrypt --csv --column text --quiet "${pass[@]}" --in "$plain_csv" --out "$cipher_csv"
  fi
  point() {  # name, then the command's arguments
    local name=$1 t
    shift
    t=$(best_of "$tool" "$@" --quiet --jobs "$jobs" --out /dev/null)
    echo "$name,$length,$jobs,$(awk "BEGIN { printf \"%.0f\", $n / $t }")" | tee -a "$out"
  }
  for ((jobs = 1; jobs <= $(nproc); jobs++)); do
    point decrypt decrypt --lines "${pass[@]}" --in "$cipher"
    point encrypt encrypt --lines "${pass[@]}" --in "$plain"
    point rekey rekey --lines "${pass[@]}" --new-pass pass:another --in "$cipher"
    point "decrypt --csv" decrypt --csv --column text "${pass[@]}" --in "$cipher_csv"
    point "encrypt --csv" encrypt --csv --column text "${pass[@]}" --in "$plain_csv"
  done
done
echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), nproc $(nproc), load average $(cut -d' ' -f1-3 /proc/loadavg) at the end." | tee "$out.machine"
