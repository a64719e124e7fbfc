#!/usr/bin/env bash
# How busy each thread of a command is, from perf's cpu-clock samples (the virtual machine has no
# cycle counter): per thread its busy milliseconds, the share of the run's wall time that is, and
# when it was first and last seen, counted from the command's first sample; then how many threads
# were busy in each of the first 5 ms slices. A serial part shows as one thread near 100 %.
#
# Usage: bench/thread_busy.sh COMMAND...   (e.g. bench/thread_busy.sh build/native/cli/vantrel
#        decrypt --lines --quiet --pass env:VANTREL_BENCH_KEY --in FILE --out /dev/null)
# Samples at 10 kHz, so each sample is 0.1 ms of a thread's time.
set -euo pipefail
data=$(mktemp "${TMPDIR:-/tmp}/thread_busy.XXXXXX")
trap 'rm -f "$data"' EXIT
perf record -q -e cpu-clock -F 10000 -o "$data" -- "$@" >/dev/null 2>&1
perf script -i "$data" -F comm,tid,time 2>/dev/null | tr -d ':' | awk '
  { t = $3 + 0; k = $1 " " $2; n[k]++; if (!(k in first)) first[k] = t; last[k] = t
    if (start == "" || t < start) start = t; if (t > end) end = t; seen[k, int((t - start) / 0.005)] = 1 }
  END {
    wall = end - start
    printf "run: %.1f ms from the first sample to the last\n", wall * 1000
    printf "%-20s %10s %8s %10s %10s\n", "thread", "busy ms", "of run", "first ms", "last ms"
    for (k in n) printf "%-20s %10.1f %7.0f%% %10.1f %10.1f\n", k, n[k] / 10, n[k] / 10 / (wall * 1000) * 100, (first[k] - start) * 1000, (last[k] - start) * 1000 | "sort -k3 -n -r"
    close("sort -k3 -n -r")
    printf "threads busy in each 5 ms slice from the start:"
    for (s = 0; s < 10; s++) { c = 0; for (k in n) if ((k, s) in seen) c++; printf " %d", c }
    printf "\n"
  }'
