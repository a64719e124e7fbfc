// The system uniform source: the cost of one draw, system calls for its bulk refills included,
// and the generator behind it alone.
#include <array>
#include <cstdint>
#include <vector>

#include "bench/cpu_clock.h"
#include "platform/random.h"
#ifndef _WIN32
#include "platform/chacha20.h"
#endif

namespace vantrel::bench {
namespace {

void BM_SystemUniform(benchmark::State& state) {
  platform::UniformSource& source = platform::SystemUniformSource();
  for (auto _ : state) benchmark::DoNotOptimize(source.NextUniform());
}
BENCHMARK(BM_SystemUniform);

#ifndef _WIN32
// One refill of a thread's values: 2,016 bytes of ChaCha20 and the next key.
void BM_ChaCha20Refill(benchmark::State& state) {
  std::array<std::uint8_t, 32> key{};
  std::vector<std::uint8_t> out(2016);
  for (auto _ : state) {
    platform::ChaCha20KeyErasing(key, out);
    benchmark::DoNotOptimize(out.data());
  }
  ReportBytes(state, static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_ChaCha20Refill);
#endif

}  // namespace
}  // namespace vantrel::bench
