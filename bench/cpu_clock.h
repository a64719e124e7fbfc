#pragma once
// The core clock as the benchmarks run, measured with a chain of dependent additions (one cycle
// each), since a virtual machine offers no cycle counter to perf and the time-stamp counter ticks
// at its own fixed rate.
#include <benchmark/benchmark.h>

#include <cstdint>

namespace vantrel::bench {

// Cycles per second (about 50 ms to measure), measured again when the last value is old.
double CoreHz();

// Reports MB/s (10^6 bytes), the core clock and cycles per byte for `bytes` per iteration.
void ReportBytes(benchmark::State& state, std::int64_t bytes);

// Reports nanoseconds and cycles per block for `blocks` 8-byte blocks per iteration.
void ReportBlocks(benchmark::State& state, std::int64_t blocks);

}  // namespace vantrel::bench
