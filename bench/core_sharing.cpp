// Whether the core this process runs on is shared with a hardware thread it cannot see: the six
// scalar lanes beside probes of the core itself, window after window. Each window times, best of
// five, a chain of dependent additions (the clock), six independent additions at a time (how many
// integer operations a cycle the core gives this thread), a chain of dependent loads from the
// first-level cache (its latency), the six lanes' decryption and the widest vector kernel's.
// When another thread on the same physical core runs integer code, the independent additions and
// the six lanes slow down together while the clock and the load latency stay; a slower clock or a
// cache that misses would move those instead.
//
// Usage: vantrel_core_sharing [windows, default 2000]   (pin it: taskset -c N; about 70 s)
// Prints each window, then the medians of the windows in which the six lanes ran faster and
// slower than a threshold halfway between the two groups' means (two-means clustering, since
// the windows fall into a fast and a slow group), and how closely each probe follows
// the six lanes from window to window (Pearson's correlation).
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "skipjack/kernels.h"
#include "skipjack/skipjack_block.h"
#include "skipjack/skipjack_fast.h"

namespace {

using vantrel::skipjack::FastTransform;
using vantrel::skipjack::Kernel;
using vantrel::skipjack::Row;
using Clock = std::chrono::steady_clock;

constexpr long kOperations = 2'000'000;
// A whole number of groups for every kernel: 64 of six lanes, 4 of AVX2's 96, 3 of AVX-512's 128.
constexpr int kBlocks = 384;
constexpr int kCalls = 50;

template <class Body>
double BestNanoseconds(Body body) {
  double best = 1e30;
  for (int r = 0; r < 5; ++r) {
    const auto start = Clock::now();
    body();
    best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count());
  }
  return best;
}

double DependentAdd() {
  return BestNanoseconds([] {
           std::uint64_t x = 1;
           for (long i = 0; i < kOperations / 8; ++i) {
             asm volatile(
                 "add %0,%0\n\tadd %0,%0\n\tadd %0,%0\n\tadd %0,%0\n\t"
                 "add %0,%0\n\tadd %0,%0\n\tadd %0,%0\n\tadd %0,%0"
                 : "+r"(x));
           }
         }) /
         kOperations;
}

double IndependentAdd() {
  return BestNanoseconds([] {
           std::uint64_t a = 1, b = 2, c = 3, d = 4, e = 5, f = 6;
           for (long i = 0; i < kOperations / 6; ++i) {
             asm volatile(
                 "add $1,%0\n\tadd $1,%1\n\tadd $1,%2\n\tadd $1,%3\n\tadd $1,%4\n\tadd $1,%5"
                 : "+r"(a), "+r"(b), "+r"(c), "+r"(d), "+r"(e), "+r"(f));
           }
         }) /
         kOperations;
}

// A permutation walked one dependent load after another; 1 KiB, so every load hits.
double DependentLoad(const std::array<std::uint8_t, 1024>& walk) {
  return BestNanoseconds([&] {
           std::uint64_t p = 0;
           for (long i = 0; i < kOperations / 4; ++i) {
             p = walk[p];
             p = walk[p + 256];
             p = walk[p + 512];
             p = walk[p + 768];
           }
           asm volatile("" ::"r"(p));
         }) /
         kOperations;
}

double DecryptPerByte(const FastTransform& transform, std::vector<Row>& rows) {
  return BestNanoseconds([&] {
           for (int c = 0; c < kCalls; ++c) {
             transform.DecryptMany(rows.data(), rows.size());
             asm volatile("" ::: "memory");
           }
         }) /
         (kCalls * kBlocks * 8.0);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

double Correlation(const std::vector<double>& x, const std::vector<double>& y) {
  const double n = static_cast<double>(x.size());
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    mx += x[i] / n;
    my += y[i] / n;
  }
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int windows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  // A fixed benchmark key: what is timed does not depend on its bytes.
  const std::uint8_t key[10] = {0x00, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  FastTransform transform;
  transform.SetSchedule(vantrel::skipjack::BuildKeySchedule(key, 10));
  std::vector<Row> rows(kBlocks);
  for (int i = 0; i < kBlocks; ++i) rows[i] = {1, 2, 3, static_cast<std::uint16_t>(i)};
  std::array<std::uint8_t, 1024> walk{};
  for (std::size_t i = 0; i < walk.size(); ++i) walk[i] = static_cast<std::uint8_t>(i * 97 + 13);
  const Kernel widest = vantrel::skipjack::ActiveKernel();

  constexpr int kColumns = 5;
  std::vector<std::array<double, kColumns>> seen;
  std::printf(
      "dependent add ns | independent add ns | dependent load ns | six lanes ns/B | %s ns/B\n",
      vantrel::skipjack::KernelName(widest));
  for (int w = 0; w < windows; ++w) {
    std::array<double, kColumns> m{};
    m[0] = DependentAdd();
    m[1] = IndependentAdd();
    m[2] = DependentLoad(walk);
    vantrel::skipjack::ForceKernel(Kernel::kPortable);
    m[3] = DecryptPerByte(transform, rows);
    vantrel::skipjack::ForceKernel(std::nullopt);
    m[4] = DecryptPerByte(transform, rows);
    seen.push_back(m);
    std::printf("%.3f %.3f %.3f %.3f %.3f\n", m[0], m[1], m[2], m[3], m[4]);
  }

  std::array<std::vector<double>, kColumns> all;
  for (const auto& m : seen) {
    for (int c = 0; c < kColumns; ++c) all[c].push_back(m[c]);
  }
  double halfway = 0;
  for (const double t : all[3]) halfway += t / static_cast<double>(all[3].size());
  for (int round = 0; round < 50; ++round) {
    double sum[2] = {0, 0}, count[2] = {0, 0};
    for (const double t : all[3]) {
      sum[t >= halfway] += t;
      count[t >= halfway] += 1;
    }
    if (count[0] == 0 || count[1] == 0) break;
    halfway = (sum[0] / count[0] + sum[1] / count[1]) / 2;
  }
  for (const bool slow : {false, true}) {
    std::array<std::vector<double>, kColumns> column;
    for (const auto& m : seen) {
      if ((m[3] >= halfway) != slow) continue;
      for (int c = 0; c < kColumns; ++c) column[c].push_back(m[c]);
    }
    std::printf("%s windows (%zu): medians", slow ? "slow" : "fast", column[0].size());
    for (int c = 0; c < kColumns; ++c) std::printf(" %.3f", Median(column[c]));
    std::printf("\n");
  }
  std::printf("correlation with the six lanes:");
  for (int c = 0; c < kColumns; ++c) std::printf(" %.2f", Correlation(all[c], all[3]));
  std::printf("\n");
  return 0;
}
