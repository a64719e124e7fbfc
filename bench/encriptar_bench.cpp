// Encriptar at 256, 1,024, 2,048 and 3,072 characters: the candidate search against the
// straightforward loop (every attempt a full EncryptString with its check), with the number of
// sealings tried per call.
//
// The *_SameDraws runs feed every path the same deterministic draws (call i starts from seed i),
// so each pays for exactly the same attempts and the ratio of their times is the ratio of their
// work. BM_Encriptar_Fast runs as a client does, on the system source.
#include <algorithm>
#include <random>

#include "bench/cpu_clock.h"
#include "common/raised_error.h"
#include "component/clsVantrel.h"
#include "skipjack/null_free_search.h"
#include "skipjack/sealed_buffer.h"
#include "skipjack/skipjack_fast.h"
#include "tests/reference/skipjack_reference.h"
#include "tests/test_support.h"

namespace vantrel::bench {
namespace {

const Text kKey = u"a benchmark key";

Text SampleText(int length) {
  std::mt19937 gen(11);
  Text text(static_cast<std::size_t>(length), u' ');
  for (auto& c : text) c = static_cast<char16_t>(u'a' + gen() % 26);
  return text;
}

// The system source, counting the sealings.
class CountingSource final : public platform::UniformSource {
 public:
  void Reseed() override {
    ++sealings;
    platform::SystemUniformSource().Reseed();
  }
  float NextUniform() override { return platform::SystemUniformSource().NextUniform(); }
  std::int64_t sealings = 0;
};

void Report(benchmark::State& state, std::int64_t sealings, std::int64_t failures) {
  state.counters["sealings"] =
      benchmark::Counter(static_cast<double>(sealings), benchmark::Counter::kAvgIterations);
  state.counters["failed"] = static_cast<double>(failures);
}

void BM_Encriptar_Fast(benchmark::State& state) {
  const Text text = SampleText(static_cast<int>(state.range(0)));
  CountingSource source;
  clsVantrel vantrel(platform::Services{&platform::SystemAnsiCodePage(), &source});
  std::int64_t failures = 0;
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(vantrel.Encriptar(text, kKey));
    } catch (const RaisedError&) {
      ++failures;
    }
  }
  Report(state, source.sealings, failures);
}

// path 0: the candidate search; 1: clsVantrel's straightforward loop over the fast transform;
// 2: the straightforward loop over the reference (working-table) transform.
void BM_Encriptar_SameDraws(benchmark::State& state, int path) {
  const Text text = SampleText(static_cast<int>(state.range(0)));
  testing::SeededSource source;
  // Code page 1252 that calls itself multi-byte, so clsVantrel runs its straightforward loop.
  testing::FlakyCodePage multi_byte;
  multi_byte.single_byte = false;
  clsVantrel fast(platform::Services{&platform::SystemAnsiCodePage(), &source});
  clsVantrel loop(platform::Services{&multi_byte, &source});
  reference::ReferenceSkipjack plain(platform::Services{&platform::SystemAnsiCodePage(), &source});
  const std::int32_t bound =
      clsVantrel::MaxAttempts(skipjack::SealedLength(static_cast<int>(text.size())));
  std::int64_t failures = 0;
  std::uint64_t seed = 0;
  for (auto _ : state) {
    source.Start(seed++);
    try {
      if (path == 0) benchmark::DoNotOptimize(fast.Encriptar(text, kKey));
      if (path == 1) benchmark::DoNotOptimize(loop.Encriptar(text, kKey));
      if (path == 2)
        benchmark::DoNotOptimize(reference::StraightforwardEncriptar(plain, text, kKey, bound));
    } catch (const RaisedError&) {
      ++failures;
    }
  }
  Report(state, source.reseeds, failures);
}

// The candidate search alone at a given number of lanes (0: the search's own choice), on the
// same draws for every count, so the counts compare equal work: where wide lanes pay.
void BM_Encriptar_SearchLanes(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  const int lanes = static_cast<int>(state.range(1));
  skipjack::FastTransform transform;
  const ByteBuffer key = platform::SystemAnsiCodePage().ToBytes(kKey);
  transform.SetSchedule(skipjack::BuildKeySchedule(key, static_cast<std::int32_t>(kKey.size())));
  const ByteBuffer bytes = platform::SystemAnsiCodePage().ToBytes(SampleText(length));
  testing::SeededSource source;
  std::uint64_t seed = 0;
  std::int64_t failures = 0;
  for (auto _ : state) {
    source.Start(seed++);
    ByteBuffer sealed = bytes;
    const skipjack::RandomValues first = skipjack::LayOut(sealed, source);
    const auto found = skipjack::FindNullFreeSealing(transform, sealed, first, source, 1 << 20,
                                                     skipjack::kLaneBytes, lanes);
    if (!found) ++failures;
    benchmark::DoNotOptimize(found);
  }
  Report(state, source.reseeds, failures);
}

// Near the longest text that finishes in one second on average: many calls, since the attempts
// of one call spread as widely as their mean.
BENCHMARK(BM_Encriptar_Fast)->Arg(3300)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encriptar_Fast)->Arg(3800)->Iterations(20)->Unit(benchmark::kMillisecond);

// Calls per length for the same-draws runs: enough to average the attempts' spread, few enough
// that the straightforward loop finishes in minutes.
constexpr std::pair<int, int> kRuns[] = {{256, 2000}, {1024, 200}, {2048, 20}, {3072, 3}};

const bool kRegistered = [] {
  // A text far too long to come out free of U+0000: the time the bound takes to fail the call.
  benchmark::RegisterBenchmark("BM_Encriptar_Hopeless", BM_Encriptar_Fast)
      ->Arg(5000)
      ->Iterations(2)
      ->Unit(benchmark::kMillisecond);
  for (const auto& [length, calls] : kRuns) {
    benchmark::RegisterBenchmark("BM_Encriptar_Fast", BM_Encriptar_Fast)
        ->Arg(length)
        ->Unit(benchmark::kMillisecond);
    const char* names[] = {"BM_Encriptar_SameDraws_Search",
                           "BM_Encriptar_SameDraws_LoopFastTransform",
                           "BM_Encriptar_SameDraws_LoopPlain"};
    for (int path = 0; path < 3; ++path) {
      benchmark::RegisterBenchmark(names[path], BM_Encriptar_SameDraws, path)
          ->Arg(length)
          ->Iterations(calls)
          ->Unit(benchmark::kMillisecond);
    }
  }
  // Encriptar's time against the text's length, for bench/plots.py: the search up to 3,584
  // characters, the loop over the fast transform up to 2,048, each on the same draws.
  for (int length = 256; length <= 3584; length += 256) {
    const int calls = length <= 1024 ? 1000 : length <= 2048 ? 100 : length <= 3072 ? 20 : 5;
    benchmark::RegisterBenchmark("BM_Encriptar_Curve_Search", BM_Encriptar_SameDraws, 0)
        ->Arg(length)
        ->Iterations(calls)
        ->Unit(benchmark::kMillisecond);
    if (length <= 2048) {
      benchmark::RegisterBenchmark("BM_Encriptar_Curve_LoopFastTransform", BM_Encriptar_SameDraws,
                                   1)
          ->Arg(length)
          ->Iterations(std::max(10, calls / 10))
          ->Unit(benchmark::kMillisecond);
    }
  }
  // Calls per length as above, so every lane count meets the same draws.
  constexpr std::pair<int, int> kLaneRuns[] = {{256, 2000}, {512, 1000}, {768, 400},
                                               {1024, 200}, {1536, 50},  {2048, 20}};
  for (const auto& [length, calls] : kLaneRuns) {
    for (int lanes : {0, 1, 2, 4, 6, 8, 12, 16, 24, 30, 32, 64, 128}) {
      benchmark::RegisterBenchmark("BM_Encriptar_SearchLanes", BM_Encriptar_SearchLanes)
          ->Args({length, lanes})
          ->Iterations(calls)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
}  // namespace vantrel::bench
