// Base64 of the batch mode's cipher buffers on each path: 10,000 buffers of 112 bytes (the cipher
// of a 100-character text), decoded from and encoded to their 152 digits into reused buffers, as
// the batch's inner loop does. Bytes/s count the digits.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "engine/codec.h"

namespace vantrel::bench {
namespace {

constexpr std::size_t kValues = 10'000;
constexpr std::size_t kBufferBytes = 112;

const std::vector<std::string>& Digits() {
  static const std::vector<std::string> digits = [] {
    std::mt19937 gen(7);
    std::vector<std::string> out;
    ByteBuffer bytes(kBufferBytes);
    for (std::size_t i = 0; i < kValues; ++i) {
      for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
      out.push_back(engine::EncodeBase64(bytes));
    }
    return out;
  }();
  return digits;
}

void BM_Base64Decode(benchmark::State& state) {
  const auto path = static_cast<engine::CodecPath>(state.range(0));
  if (!engine::ForceCodecPath(path)) return state.SkipWithError("path not usable here");
  ByteBuffer out;
  for (auto _ : state) {
    for (const std::string& d : Digits()) {
      if (!engine::DecodeBase64(d, out, nullptr)) state.SkipWithError("bad digits");
      benchmark::DoNotOptimize(out.data());
    }
  }
  engine::ForceCodecPath(std::nullopt);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kValues * 152));
}

void BM_Base64Encode(benchmark::State& state) {
  const auto path = static_cast<engine::CodecPath>(state.range(0));
  if (!engine::ForceCodecPath(path)) return state.SkipWithError("path not usable here");
  std::vector<ByteBuffer> buffers;
  for (const std::string& d : Digits()) buffers.push_back(*engine::DecodeBase64(d, nullptr));
  std::string out;
  for (auto _ : state) {
    for (const ByteBuffer& b : buffers) {
      out.clear();
      engine::AppendBase64(b, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  engine::ForceCodecPath(std::nullopt);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kValues * 152));
}

// 0 portable, 1 SSSE3, 2 AVX2.
BENCHMARK(BM_Base64Decode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Base64Encode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantrel::bench
