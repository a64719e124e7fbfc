#!/usr/bin/env bash
# The batch mode's throughput, as a user sees it: `vantrel decrypt --lines` over 1,000,000 base64
# cipher texts of 100-character texts into a file, with one thread and with all cores, beside
# the rate of one process per value (the way a script called the tool before batch mode), and
# `vantrel encrypt --lines` of the same texts with one thread and with all cores. Each figure is
# the best of a few runs, each into a new file (removed before the run, so the time holds no
# freeing of the last run's blocks); the peak memory of each batch run is beside it. The
# all-cores decryption is also measured into /dev/null: the difference is the disk, which the
# output file's flush at the end waits for. Never part of scripts/test.sh.
#
# Usage: bench/batch_throughput.sh [values, default 1000000] [runs, default 3]
#        (VANTREL_BENCH_CPU=N: the one-thread runs pinned to core N; the all-cores figures want
#        a quiet machine)
# Writes the table to build/bench/batch_throughput.md (and prints it); the data files stay in
# build/bench/batch/ for a rerun (delete them to draw new texts). Takes about a minute here.
set -euo pipefail
cd "$(dirname "$0")/.."
values=${1:-1000000}
runs=${2:-3}
# Fewer of these: each costs a process start.
single_values=2000

cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target vantrel >/dev/null
tool=$PWD/build/native/cli/vantrel
out=build/bench
data=$out/batch
mkdir -p "$data"
export VANTREL_BENCH_KEY='bench key text'
pass=(--pass env:VANTREL_BENCH_KEY)

plain=$data/plain-$values.txt
cipher=$data/cipher-$values.txt
if [[ ! -s $plain ]]; then
  # 100 characters per line, fixed seed.
  bench/random_texts.sh "$values" 100 12345 >"$plain"
fi
if [[ ! -s $cipher ]]; then
  "$tool" encrypt --lines "${pass[@]}" --in "$plain" --out "$cipher"
fi

# VANTREL_BENCH_CPU=N pins the one-thread runs to core N. Unpinned by default: on a machine
# that others share, the scheduler finds a free core more often than a fixed choice does.
pin=()
if [[ -n ${VANTREL_BENCH_CPU:-} ]]; then pin=(taskset -c "$VANTREL_BENCH_CPU"); fi

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
# best_of RUNS CMD...: prints the shortest wall time of the runs in seconds; the peak resident
# memory of the last run in KiB goes to $data/peak (when /usr/bin/time is there).
best_of() {
  local n=$1 best="" t0 t1 elapsed
  shift
  echo "-" >"$data/peak"
  for ((r = 0; r < n; r++)); do
    rm -f "$result" "$data/sealed.txt"
    t0=$(now)
    if [[ -x /usr/bin/time ]]; then
      /usr/bin/time -f '%M %U %S' -o "$data/peak" "$@"
    else
      "$@"
    fi
    t1=$(now)
    elapsed=$(calc "$t1 - $t0")
    if [[ -z $best ]] || awk "BEGIN { exit !($elapsed < $best) }"; then best=$elapsed; fi
  done
  echo "$best"
}
peak_mib() { awk '{ v = $1 } END { if (v ~ /^[0-9]+$/) printf "%d MiB", v / 1024; else print "-" }' "$data/peak"; }
# The processor time of the last run (user and system), in seconds.
cpu_s() { awk '{ v = $2 + $3; ok = NF >= 3 } END { if (ok) printf "%.2f", v; else print "-" }' "$data/peak"; }
rate() { awk "BEGIN { printf \"%.0f\", $1 / $2 }"; }
grouped() { echo "$1" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }

result=$data/result.txt
t=$(best_of "$runs" "${pin[@]}" "$tool" decrypt --lines --jobs 1 "${pass[@]}" --in "$cipher" \
  --out "$result")
cmp -s "$result" "$plain" || { echo "decrypt --lines did not give the plain texts back" >&2; exit 1; }
decrypt_one=$(rate "$values" "$t")
decrypt_one_peak=$(peak_mib) decrypt_one_cpu=$(cpu_s)

t=$(best_of "$runs" "$tool" decrypt --lines "${pass[@]}" --in "$cipher" --out "$result")
cmp -s "$result" "$plain" || { echo "decrypt --lines did not give the plain texts back" >&2; exit 1; }
decrypt_all=$(rate "$values" "$t")
decrypt_all_peak=$(peak_mib) decrypt_all_cpu=$(cpu_s)

t=$(best_of "$runs" "$tool" decrypt --lines "${pass[@]}" --in "$cipher" --out /dev/null)
decrypt_null=$(rate "$values" "$t")
decrypt_null_peak=$(peak_mib) decrypt_null_cpu=$(cpu_s)

# The same into a file on a memory file system, where the flush at the end waits for no disk:
# the tool's own rate on all cores, apart from this machine's disk.
decrypt_shm=""
if [[ -d /dev/shm && -w /dev/shm ]]; then
  disk_result=$result
  result=$(mktemp /dev/shm/vantrel-bench.XXXXXX)
  trap 'rm -f "$result"' EXIT
  t=$(best_of "$runs" "$tool" decrypt --lines "${pass[@]}" --in "$cipher" --out "$result")
  cmp -s "$result" "$plain" || { echo "decrypt --lines did not give the plain texts back" >&2; exit 1; }
  decrypt_shm=$(rate "$values" "$t")
  decrypt_shm_peak=$(peak_mib) decrypt_shm_cpu=$(cpu_s)
  rm -f "$result"
  result=$disk_result
fi
# What the disk under build/ takes: as many bytes as the plain texts, written and flushed.
plain_mib=$(( $(stat -c %s "$plain") / 1048576 ))
disk_rate=$(dd if=/dev/zero of="$data/dd.bin" bs=1M count="$plain_mib" conv=fsync 2>&1 |
  awk -F', ' '/copied/ { print $NF }')
rm -f "$data/dd.bin"

t=$(best_of "$runs" "${pin[@]}" "$tool" encrypt --lines --jobs 1 "${pass[@]}" --in "$plain" \
  --out "$data/sealed.txt")
encrypt_one=$(rate "$values" "$t")
encrypt_one_peak=$(peak_mib) encrypt_one_cpu=$(cpu_s)
"$tool" decrypt --lines "${pass[@]}" --in "$data/sealed.txt" --out "$result"
cmp -s "$result" "$plain" || { echo "encrypt --lines did not seal the plain texts" >&2; exit 1; }

t=$(best_of "$runs" "$tool" encrypt --lines "${pass[@]}" --in "$plain" --out "$data/sealed.txt")
encrypt_all=$(rate "$values" "$t")
encrypt_all_peak=$(peak_mib) encrypt_all_cpu=$(cpu_s)

# A stream far larger than the memory the tool uses: the cipher file seven times over, through a
# pipe, so the size is unknown and nothing can be mapped.
stream_copies=7
t0=$(now)
echo "-" >"$data/peak"
measure=()
if [[ -x /usr/bin/time ]]; then measure=(/usr/bin/time -f '%M %U %S' -o "$data/peak"); fi
"${measure[@]}" bash -c \
  'for ((i = 0; i < $0; i++)); do cat "$1"; done | "$2" decrypt --lines --pass env:VANTREL_BENCH_KEY >/dev/null' \
  "$stream_copies" "$cipher" "$tool"
t1=$(now)
stream_bytes=$(($(stat -c %s "$cipher") * stream_copies))
stream_rate=$(rate "$((values * stream_copies))" "$(calc "$t1 - $t0")")
stream_peak=$(peak_mib) stream_cpu=$(cpu_s)

# One process per value, as `while read` in a shell script runs it.
head -n "$single_values" "$cipher" >"$data/single.txt"
single_loop() {
  while IFS= read -r line; do "$tool" decrypt "${pass[@]}" "$line"; done <"$data/single.txt" \
    >"$data/single-result.txt"
}
t0=$(now)
single_loop
t1=$(now)
single=$(rate "$single_values" "$(calc "$t1 - $t0")")

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
{
  echo "| batch run ($(grouped "$values") values of 100 characters, best of $runs) | values/s | peak memory | processor time of the last run |"
  echo "|---|---|---|---|"
  echo "| \`decrypt --lines --jobs 1\` | $(grouped "$decrypt_one") | $decrypt_one_peak | $decrypt_one_cpu s |"
  echo "| \`decrypt --lines\` (all $(nproc) cores) | $(grouped "$decrypt_all") | $decrypt_all_peak | $decrypt_all_cpu s |"
  echo "| \`decrypt --lines\` (all $(nproc) cores) into /dev/null | $(grouped "$decrypt_null") | $decrypt_null_peak | $decrypt_null_cpu s |"
  if [[ -n $decrypt_shm ]]; then
    echo "| \`decrypt --lines\` (all $(nproc) cores) into a file on /dev/shm (tmpfs) | $(grouped "$decrypt_shm") | $decrypt_shm_peak | $decrypt_shm_cpu s |"
  fi
  echo "| \`encrypt --lines --jobs 1\` | $(grouped "$encrypt_one") | $encrypt_one_peak | $encrypt_one_cpu s |"
  echo "| \`encrypt --lines\` (all $(nproc) cores) | $(grouped "$encrypt_all") | $encrypt_all_peak | $encrypt_all_cpu s |"
  echo "| \`decrypt --lines\` (all cores) of a $((stream_bytes / 1000000)) MB stream through a pipe | $(grouped "$stream_rate") | $stream_peak | $stream_cpu s |"
  echo "| one \`vantrel decrypt\` process per value ($(grouped "$single_values") values) | $(grouped "$single") | | |"
  echo
  printf 'Decrypt, all cores / one thread: %.1f into the file, %.1f into /dev/null; encrypt, all cores / one thread: %.1f.\n' \
    "$(calc "$decrypt_all / $decrypt_one")" "$(calc "$decrypt_null / $decrypt_one")" \
    "$(calc "$encrypt_all / $encrypt_one")"
  if [[ -n $decrypt_shm ]]; then
    printf 'Decrypt, all cores into the file on /dev/shm / one thread: %.1f.\n' \
      "$(calc "$decrypt_shm / $decrypt_one")"
  fi
  echo "The disk under build/ writes and flushes $plain_mib MiB (the plain texts' size) at $disk_rate (dd conv=fsync)."
  printf 'Decrypt, one thread / one process per value: %.0f; all cores / one process per value: %.0f.\n' \
    "$(calc "$decrypt_one / $single")" "$(calc "$decrypt_all / $single")"
  echo "Machine: $cpu, nproc $(nproc), load average $(cut -d' ' -f1-3 /proc/loadavg) at the end."
} | tee "$out/batch_throughput.md"
