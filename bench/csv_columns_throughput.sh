#!/usr/bin/env bash
# A table's migration as a user runs it: `vantrel decrypt --csv --column a,b,c` over records of
# an id and three base64 cipher texts of 100-character texts, from a file into a file, in one
# pass, with one thread and with all cores (those this shell may run on: under `taskset -c 2-14`,
# 13). Each figure is the best of a few runs; the peak memory of the run is beside it. Never part
# of scripts/test.sh.
#
# Usage: bench/csv_columns_throughput.sh [records, default 1000000] [runs, default 3]
#                                        [directory of the output, default build/bench/csv]
# Prints the table; the data stays in build/bench/csv/ for a rerun (delete it to draw anew). An
# output directory on tmpfs (/dev/shm) shows what the disk's share of the run is.
set -euo pipefail
cd "$(dirname "$0")/.."
records=${1:-1000000}
runs=${2:-3}
out_dir=${3:-build/bench/csv}

cmake --preset native >/dev/null
cmake --build --preset native -j4 --target vantrel >/dev/null
tool=$PWD/build/native/cli/vantrel
data=build/bench/csv
mkdir -p "$data"
export VANTREL_BENCH_KEY='bench key text'
pass=(--pass env:VANTREL_BENCH_KEY)

plain=$data/plain-$records.csv
cipher=$data/cipher-$records.csv
if [[ ! -s $plain ]]; then
  awk -v n="$records" 'BEGIN {
    srand(12345)
    a = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .;-"
    print "id,a,b,c"
    for (i = 0; i < n; i++) {
      row = i
      for (c = 0; c < 3; c++) {
        v = ""
        for (k = 0; k < 100; k++) v = v substr(a, int(rand() * length(a)) + 1, 1)
        row = row "," v
      }
      print row
    }
  }' >"$plain"
fi
if [[ ! -s $cipher ]]; then
  "$tool" encrypt --csv --column a,b,c --quiet "${pass[@]}" --in "$plain" --out "$cipher"
fi

best_of() {
  local best="" t0 t1 elapsed
  for ((r = 0; r < runs; r++)); do
    rm -f "$out"
    t0=$(date +%s.%N)
    /usr/bin/time -f %M -o "$data/peak" "$@"
    t1=$(date +%s.%N)
    elapsed=$(awk "BEGIN { print $t1 - $t0 }")
    if [[ -z $best ]] || awk "BEGIN { exit !($elapsed < $best) }"; then best=$elapsed; fi
  done
  echo "$best"
}

echo "| run | seconds | records/s | peak RSS (MiB) |"
echo "|---|---|---|---|"
out=$out_dir/out.csv
for jobs in 1 0; do
  args=(decrypt --csv --column a,b,c --quiet "${pass[@]}" --in "$cipher" --out "$out")
  label="--jobs 1"
  if ((jobs == 1)); then args+=(--jobs 1); else label="all $(nproc) cores"; fi
  s=$(best_of "$tool" "${args[@]}")
  cmp -s "$out" "$plain" || { echo "the opened table differs from the plain one" >&2; exit 1; }
  awk -v l="$label" -v s="$s" -v n="$records" -v m="$(cat "$data/peak")" \
    'BEGIN { printf "| %s | %.2f | %.0f | %.0f |\n", l, s, n / s, m / 1024 }'
done
rm -f "$out"
