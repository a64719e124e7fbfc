#!/usr/bin/env bash
# The tool's peak memory (maximum resident set size from /usr/bin/time -v) for decrypt and encrypt
# of 16 MiB and 100 MB, against the size of its input. Encrypting a text this long cannot succeed
# (every cipher text of it holds U+0000): the figure is what the search holds until it gives up.
# Usage: scripts/bench_memory.sh [output folder, default build/bench]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j 6 --target vantrel vantrel_make_cipher >/dev/null

out=${1:-build/bench}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tool=build/native/cli/vantrel
export VANTREL_BENCH_KEY="a benchmark key"

peak_kib() {  # command... -> the peak resident set in KiB; the command's own status is ignored
  { /usr/bin/time -v "$@" 2>&1 >/dev/null || true; } |
    awk -F': ' '/Maximum resident set size/ {print $2}'
}

{
  echo "| operation | input | input bytes | peak resident | peak / input |"
  echo "|---|---|---|---|---|"
  for size in 16777216 100000000; do
    build/native/bench/vantrel_make_cipher "$size" "$VANTREL_BENCH_KEY" | base64 -w0 >"$work/cipher.b64"
    head -c "$size" /dev/zero | tr '\0' 'x' >"$work/plain.txt"
    for op in decrypt encrypt; do
      if [ "$op" = decrypt ]; then in="$work/cipher.b64"; else in="$work/plain.txt"; fi
      bytes=$(stat -c %s "$in")
      kib=$(peak_kib "$tool" "$op" --pass env:VANTREL_BENCH_KEY --in "$in" --out "$work/out")
      awk -v op="$op" -v size="$size" -v b="$bytes" -v k="$kib" 'BEGIN {
        printf "| %s | %s | %d | %.1f MB | %.2f |\n", op,
               (op == "decrypt" ? "base64 of a " size "-byte text" : size "-byte text"),
               b, k * 1024 / 1e6, k * 1024 / b }'
    done
  done
} | tee "$out/memory.md"
