#!/usr/bin/env bash
# The batch mode's peak memory (maximum resident set size from /usr/bin/time) against its bound
# of 32 MiB plus 2 MiB per job, for values of 1, 20, 100 and 1,000 characters: `encrypt --lines`
# and `decrypt --lines` from a file and through a pipe, with one job and with one per core. Short
# values are the hard case: each holds a buffer and an outcome while it is worked on, and sealing
# a one-character text makes 25 bytes of output from 2 of input. Never part of scripts/test.sh.
#
# Usage: bench/batch_memory.sh [values, default 1000000]   (the 1,000-character texts: a tenth)
# Prints the table and writes it to build/bench/batch_memory.md; the data stays in
# build/bench/memory/.
set -euo pipefail
cd "$(dirname "$0")/.."
values=${1:-1000000}
cmake --preset native >/dev/null
cmake --build --preset native -j 4 --target vantrel >/dev/null
tool=$PWD/build/native/cli/vantrel
data=build/bench/memory
mkdir -p "$data"
export VANTREL_BENCH_KEY='bench key text'
pass=(--pass env:VANTREL_BENCH_KEY)
cores=$(nproc)

peak_mib() {  # command... -> peak resident MiB, one decimal
  /usr/bin/time -f '%M' -o "$data/peak" "$@" >/dev/null
  awk '{ printf "%.1f", $1 / 1024 }' "$data/peak"
}

{
  echo "| values | input | jobs | encrypt peak | decrypt peak | bound |"
  echo "|---|---|---|---|---|---|"
  for length in 1 20 100 1000; do
    n=$((length >= 1000 ? values / 10 : values))
    plain=$data/plain-$length-$n.txt cipher=$data/cipher-$length-$n.txt
    if [[ ! -s $plain ]]; then
      bench/random_texts.sh "$n" "$length" 2468 >"$plain"
      "$tool" encrypt --lines --quiet "${pass[@]}" --in "$plain" --out "$cipher"
    fi
    for jobs in 1 "$cores"; do
      bound=$((32 + 2 * jobs))
      e=$(peak_mib "$tool" encrypt --lines --quiet --jobs "$jobs" "${pass[@]}" --in "$plain" --out /dev/null)
      d=$(peak_mib "$tool" decrypt --lines --quiet --jobs "$jobs" "${pass[@]}" --in "$cipher" --out /dev/null)
      echo "| $n of $length characters | file | $jobs | $e MiB | $d MiB | $bound MiB |"
      e=$(peak_mib bash -c 'cat "$1" | "$2" encrypt --lines --quiet --jobs "$3" --pass env:VANTREL_BENCH_KEY' \
        _ "$plain" "$tool" "$jobs")
      d=$(peak_mib bash -c 'cat "$1" | "$2" decrypt --lines --quiet --jobs "$3" --pass env:VANTREL_BENCH_KEY' \
        _ "$cipher" "$tool" "$jobs")
      echo "| $n of $length characters | pipe | $jobs | $e MiB | $d MiB | $bound MiB |"
    done
  done
  echo
  echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), nproc $cores, $(date -u '+%H:%M UTC, %d %B %Y')."
} | tee build/bench/batch_memory.md
