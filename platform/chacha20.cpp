#include "platform/chacha20.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "platform/wipe.h"

namespace vantrel::platform {
namespace {

// Blocks per batch: one AVX2 register of words, or two SSE2 ones.
constexpr int kBlocks = 8;
constexpr std::size_t kBatchBytes = 64 * kBlocks;

// Word w of n blocks side by side; GCC and Clang map it to SSE2 or AVX2 registers on x86-64 and
// to plain words where there are none.
template <int n>
struct Words;
template <>
struct Words<4> {
  typedef std::uint32_t type __attribute__((vector_size(16)));
};
template <>
struct Words<8> {
  typedef std::uint32_t type __attribute__((vector_size(32)));
};

// By reference: a vector passed by value would change the ABI between the two builds.
template <class V>
inline __attribute__((always_inline)) void Rotate(V& v, int n) {
  v = (v << n) | (v >> (32 - n));
}

template <class V>
inline __attribute__((always_inline)) void QuarterRound(V& a, V& b, V& c, V& d) {
  a += b, d ^= a, Rotate(d, 16);
  c += d, b ^= c, Rotate(b, 12);
  a += b, d ^= a, Rotate(d, 8);
  c += d, b ^= c, Rotate(b, 7);
}

std::uint32_t LoadLittleEndian(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

[[maybe_unused]] void StoreLittleEndian(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Blocks first_block .. first_block + n - 1 of the stream under the state's key words, into out.
// n blocks of 16 words each fill the registers of their width: wider batches would spill.
template <int n>
inline __attribute__((always_inline)) void Batch(const std::array<std::uint32_t, 16>& input,
                                                 std::uint32_t first_block, std::uint8_t* out) {
  using V = typename Words<n>::type;
  V x[16];
  for (int w = 0; w < 16; ++w) x[w] = V{} + input[w];
  for (int i = 0; i < n; ++i) x[12][i] = first_block + static_cast<std::uint32_t>(i);
  const V counters = x[12];
  for (int round = 0; round < 10; ++round) {
    QuarterRound(x[0], x[4], x[8], x[12]);
    QuarterRound(x[1], x[5], x[9], x[13]);
    QuarterRound(x[2], x[6], x[10], x[14]);
    QuarterRound(x[3], x[7], x[11], x[15]);
    QuarterRound(x[0], x[5], x[10], x[15]);
    QuarterRound(x[1], x[6], x[11], x[12]);
    QuarterRound(x[2], x[7], x[8], x[13]);
    QuarterRound(x[3], x[4], x[9], x[14]);
  }
  for (int w = 0; w < 16; ++w) x[w] += w == 12 ? counters : V{} + input[w];
  // Block i is word i of every vector; whole words move through memory, since taking them out of
  // the registers one lane at a time costs more than the rounds.
  std::uint32_t words[16][n];
  std::memcpy(words, x, sizeof words);
  for (int i = 0; i < n; ++i) {
    for (int w = 0; w < 16; ++w) {
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out + 64 * i + 4 * w, &words[w][i], 4);
      } else {
        StoreLittleEndian(out + 64 * i + 4 * w, words[w][i]);
      }
    }
  }
  SecureWipe(x, sizeof x);
  SecureWipe(words, sizeof words);
}

using BatchFunction = void (*)(const std::array<std::uint32_t, 16>&, std::uint32_t, std::uint8_t*);

void PortableBatch(const std::array<std::uint32_t, 16>& input, std::uint32_t first_block,
                   std::uint8_t* out) {
  Batch<kBlocks / 2>(input, first_block, out);
  Batch<kBlocks / 2>(input, first_block + kBlocks / 2, out + kBatchBytes / 2);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same code over 256-bit registers, for processors that have them.
__attribute__((target("avx2"))) void Avx2Batch(const std::array<std::uint32_t, 16>& input,
                                               std::uint32_t first_block, std::uint8_t* out) {
  Batch<kBlocks>(input, first_block, out);
}

BatchFunction ChooseBatch() {
  return __builtin_cpu_supports("avx2") ? &Avx2Batch : &PortableBatch;
}
#else
BatchFunction ChooseBatch() {
  return &PortableBatch;
}
#endif

}  // namespace

void ChaCha20KeyErasing(std::span<std::uint8_t, 32> key, std::span<std::uint8_t> out) noexcept {
  static const BatchFunction batch = ChooseBatch();
  // "expand 32-byte k", the key words, then the counter and the nonce, all zero here.
  std::array<std::uint32_t, 16> input{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  for (int w = 0; w < 8; ++w) input[4 + w] = LoadLittleEndian(key.data() + 4 * w);
  std::array<std::uint8_t, kBatchBytes> stream;
  const std::size_t total = out.size() + key.size();
  for (std::size_t at = 0; at < total; at += kBatchBytes) {
    batch(input, static_cast<std::uint32_t>(at / 64), stream.data());
    // The part of this batch that belongs to out, then the part that becomes the next key.
    const std::size_t end = std::min(total, at + kBatchBytes);
    if (at < out.size()) {
      std::memcpy(out.data() + at, stream.data(), std::min(out.size(), end) - at);
    }
    if (end > out.size()) {
      const std::size_t from = std::max(at, out.size());
      std::memcpy(key.data() + (from - out.size()), stream.data() + (from - at), end - from);
    }
  }
  SecureWipe(stream.data(), stream.size());
  SecureWipe(input.data(), sizeof input);
}

}  // namespace vantrel::platform
