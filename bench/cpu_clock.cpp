/*
 * Estimates the core's clock by timing additions that must run one after another, and turns
 * benchmark totals into rates with it. The reporting functions fetch the cached estimate through
 * CoreHz, which measures again once it is over two seconds old. They belong after the timed loop,
 * so that a new measurement stays out of the result.
 */
#include "bench/cpu_clock.h"

#include <algorithm>
#include <chrono>

namespace vantrel::bench {
namespace {

// Runs rounds x 32 dependent additions and returns the seconds taken.
double TimeAddChain(std::uint64_t rounds) {
  std::uint64_t x = 1;
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < rounds; ++i) {
#define VANTREL_ADD4 "add %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\t"
    // Eight copies of four additions make the 32 per round. Each reads the register the last one
    // wrote, so they cannot overlap, and volatile keeps the compiler from removing them.
    asm volatile(VANTREL_ADD4 VANTREL_ADD4 VANTREL_ADD4 VANTREL_ADD4 VANTREL_ADD4 VANTREL_ADD4
                     VANTREL_ADD4 VANTREL_ADD4
                 : "+r"(x));
#undef VANTREL_ADD4
  }
  const auto stop = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(x);
  return std::chrono::duration<double>(stop - start).count();
}

double MeasureCoreHz() {
  TimeAddChain(1'000'000);  // wakes the core up to its working clock
  double best = 0;
  for (int i = 0; i < 5; ++i) {
    const std::uint64_t rounds = 300'000;
    // Interruptions can only lengthen a run, so the highest rate is the closest. 300,000 rounds
    // are 9,600,000 additions; taking 3.2 ms, they give 3 GHz.
    best = std::max(best, static_cast<double>(rounds * 32) / TimeAddChain(rounds));
  }
  return best;
}

}  // namespace

double CoreHz() {
  static double hz = 0;
  static auto measured = std::chrono::steady_clock::time_point{};
  // The clock of a shared machine drifts with its load, so it is measured again every few seconds.
  const auto now = std::chrono::steady_clock::now();
  if (hz == 0 || now - measured > std::chrono::seconds(2)) {
    hz = MeasureCoreHz();
    measured = std::chrono::steady_clock::now();
  }
  return hz;
}

void ReportBytes(benchmark::State& state, std::int64_t bytes) {
  const double hz = CoreHz();
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  // The rate is bytes x iterations / (hz x seconds), and kInvert flips it into cycles per byte. At
  // 3 GHz, 1,000,000 bytes in 1 ms are 3 cycles per byte.
  state.counters["cycles/B"] = benchmark::Counter(
      static_cast<double>(bytes) / hz,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["core_GHz"] = hz / 1e9;
}

void ReportBlocks(benchmark::State& state, std::int64_t blocks) {
  state.counters["ns/block"] = benchmark::Counter(
      static_cast<double>(blocks) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  ReportBytes(state, blocks * 8);
}

}  // namespace vantrel::bench
