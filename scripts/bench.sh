#!/usr/bin/env bash
# Builds the native preset's benchmarks, runs them and prints the tables of docs/performance.md.
# Takes about ten minutes, most of it the straightforward Encriptar loop at 3,072 characters.
# The tool's peak memory is measured apart, by scripts/bench_memory.sh.
# Usage: scripts/bench.sh [output folder, default build/bench]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j 6 --target vantrel_bench >/dev/null

out=${1:-build/bench}
mkdir -p "$out"
bin=build/native/bench/vantrel_bench
# One core throughout, so the run is not moved between cores with different loads.
if command -v taskset >/dev/null; then bin="taskset -c $(($(nproc) - 1)) $bin"; fi
# Block transform, CBC, sealing and the random source: five repetitions each, best and median kept.
$bin --benchmark_filter='Block|Cbc|Byte_|Uniform' --benchmark_repetitions=5 \
  --benchmark_out="$out/transform.json" --benchmark_out_format=json
# Many short values: the multi-value kernel and DesencriptarMany beside their single-value paths.
$bin --benchmark_filter='Many100' --benchmark_repetitions=3 \
  --benchmark_out="$out/many.json" --benchmark_out_format=json
# Encriptar: the same-draws runs repeat their fixed calls, so once is enough.
$bin --benchmark_filter='Encriptar' \
  --benchmark_out="$out/encriptar.json" --benchmark_out_format=json
python3 scripts/bench_table.py "$out/transform.json" "$out/encriptar.json" "$out/many.json" |
  tee "$out/tables.md"
