// The system uniform source: the cost of one draw, system calls for its bulk refills included.
#include "bench/cpu_clock.h"
#include "platform/random.h"

namespace vantrel::bench {
namespace {

void BM_SystemUniform(benchmark::State& state) {
  platform::UniformSource& source = platform::SystemUniformSource();
  for (auto _ : state) benchmark::DoNotOptimize(source.NextUniform());
}
BENCHMARK(BM_SystemUniform);

}  // namespace
}  // namespace vantrel::bench
