// Many short values: 1,000,000 cipher buffers of 100-character texts (T = 112 bytes, 14 blocks)
// opened by the multi-value kernel beside the single-value CBC path, and DesencriptarMany beside a
// loop of Desencriptar over the same cipher texts.
#include <random>
#include <vector>

#include "bench/cpu_clock.h"
#include "component/clsVantrel.h"
#include "component/vantrel_entries.h"
#include "skipjack/cbc.h"
#include "skipjack/kernels.h"
#include "skipjack/multi_cbc.h"
#include "skipjack/sealed_buffer.h"
#include "skipjack/skipjack_fast.h"

namespace vantrel::bench {
namespace {

constexpr int kTextLength = 100;
constexpr std::size_t kKernelValues = 1'000'000;
constexpr std::size_t kTextValues = 100'000;
const Text kKey = u"a benchmark key";

const skipjack::FastTransform& Transform() {
  static const skipjack::FastTransform* transform = [] {
    auto* t = new skipjack::FastTransform;
    skipjack::KeySchedule schedule{};
    for (std::size_t i = 0; i < schedule.size(); ++i)
      schedule[i] = static_cast<std::uint8_t>(i * 13);
    t->SetSchedule(schedule);
    return t;
  }();
  return *transform;
}

// The fast transform's blocks and lanes with the interface's default EncryptMany and DecryptMany:
// the path a processor without AVX2 (and every Windows build) takes.
class PortableView final : public skipjack::BlockTransform {
 public:
  explicit PortableView(const skipjack::FastTransform& fast) : fast_(fast) {}
  void SetSchedule(const skipjack::KeySchedule&) noexcept override {}
  void EncryptRow(skipjack::Row& block) const noexcept override { fast_.EncryptRow(block); }
  void DecryptRow(skipjack::Row& block) const noexcept override { fast_.DecryptRow(block); }
  void EncryptLanes(skipjack::Row* blocks) const noexcept override { fast_.EncryptLanes(blocks); }
  void DecryptLanes(skipjack::Row* blocks) const noexcept override { fast_.DecryptLanes(blocks); }

 private:
  const skipjack::FastTransform& fast_;
};

// One allocation holding every buffer back to back, as a batch reader would keep them.
struct Buffers {
  ByteBuffer bytes;
  std::vector<std::span<std::uint8_t>> spans;
};

Buffers MakeBuffers(std::size_t values) {
  const std::size_t t = static_cast<std::size_t>(skipjack::SealedLength(kTextLength));
  Buffers out;
  out.bytes.resize(values * t);
  std::mt19937 gen(17);
  for (auto& b : out.bytes) b = static_cast<std::uint8_t>(gen());
  for (std::size_t i = 0; i < values; ++i) out.spans.emplace_back(out.bytes.data() + i * t, t);
  return out;
}

// kind 0: the multi-value kernel over all buffers; 1: the single-value CBC path, one buffer after
// the other; 2: the multi-value kernel on the portable path; 3 and 4: the multi-value kernel
// forced to the AVX2 and the AVX-512 kernel.
void BM_Many100Char_Kernel(benchmark::State& state, int kind) {
  if ((kind == 3 && !skipjack::ForceKernel(skipjack::Kernel::kAvx2)) ||
      (kind == 4 && !skipjack::ForceKernel(skipjack::Kernel::kAvx512))) {
    state.SkipWithError("this processor does not run the kernel");
    return;
  }
  Buffers buffers = MakeBuffers(kKernelValues);
  const ByteBuffer original = buffers.bytes;
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(original.begin(), original.end(), buffers.bytes.begin());
    state.ResumeTiming();
    if (kind == 0 || kind >= 3) {
      skipjack::DecryptCbcMany(Transform(), buffers.spans);
    } else if (kind == 2) {
      skipjack::DecryptCbcMany(PortableView(Transform()), buffers.spans);
    } else {
      for (const auto& span : buffers.spans) skipjack::DecryptCbc(Transform(), span);
    }
    benchmark::ClobberMemory();
  }
  skipjack::ForceKernel(std::nullopt);
  ReportBytes(state, static_cast<std::int64_t>(buffers.bytes.size()));
}

std::vector<Text> CipherTexts(std::size_t values) {
  std::mt19937 gen(23);
  clsVantrel maker;
  std::vector<Text> out;
  out.reserve(values);
  for (std::size_t i = 0; i < values; ++i) {
    Text text(kTextLength, u' ');
    for (auto& c : text) c = static_cast<char16_t>(u'a' + gen() % 26);
    out.push_back(maker.Encriptar(text, kKey));
  }
  return out;
}

// kind 0: DesencriptarMany over all texts; 1: Desencriptar on each in turn.
void BM_Many100Char_Desencriptar(benchmark::State& state, int kind) {
  static const std::vector<Text> texts = CipherTexts(kTextValues);
  clsVantrel vantrel;
  std::size_t failures = 0;
  for (auto _ : state) {
    if (kind == 0) {
      for (const ValueOutcome& outcome : VantrelEntries::DesencriptarMany(vantrel, texts, kKey)) {
        failures += outcome.error.has_value();
      }
    } else {
      for (const Text& text : texts) benchmark::DoNotOptimize(vantrel.Desencriptar(text, kKey));
    }
  }
  if (failures > 0) state.SkipWithError("a value failed to open");
  const std::int64_t bytes = static_cast<std::int64_t>(texts.size() * texts[0].size());
  ReportBytes(state, bytes);
  state.counters["values/s"] = benchmark::Counter(static_cast<double>(texts.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

// kind 0: EncriptarMany over 100,000 texts of 100 characters, their candidates side by side
// across the values; 1: Encriptar on each in turn, whose search runs one candidate at a time at
// this length (the first passes two times in three).
void BM_Many100Char_Encriptar(benchmark::State& state, int kind) {
  std::mt19937 gen(29);
  std::vector<Text> texts(kTextValues, Text(kTextLength, u' '));
  for (Text& text : texts) {
    for (auto& c : text) c = static_cast<char16_t>(u'a' + gen() % 26);
  }
  clsVantrel vantrel;
  std::size_t failures = 0;
  for (auto _ : state) {
    if (kind == 0) {
      for (const ValueOutcome& outcome : VantrelEntries::EncriptarMany(vantrel, texts, kKey)) {
        failures += outcome.error.has_value();
      }
    } else {
      for (const Text& text : texts) benchmark::DoNotOptimize(vantrel.Encriptar(text, kKey));
    }
  }
  if (failures > 0) state.SkipWithError("a value failed to seal");
  state.counters["values/s"] = benchmark::Counter(static_cast<double>(texts.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(BM_Many100Char_Kernel, Many, 0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Many100Char_Kernel, Single, 1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Many100Char_Kernel, Portable, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Many100Char_Kernel, Avx2, 3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Many100Char_Kernel, Avx512, 4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Many100Char_Desencriptar, Many, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Many100Char_Desencriptar, Single, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Many100Char_Encriptar, Many, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Many100Char_Encriptar, Single, 1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel::bench
