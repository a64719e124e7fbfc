#include "skipjack/multi_cbc.h"

#include <bit>
#include <cstring>

#include "skipjack/cbc_chain.h"

namespace vantrel::skipjack {
namespace {

// Blocks gathered across buffers for one call of the transform: a multiple of the wide kernel's
// three groups and of the scalar lanes, so either runs with no block on its own.
constexpr std::size_t kGroup = 6 * kWideLanes;
static_assert(kGroup % (3 * kWideLanes) == 0 && kGroup % kLanes == 0);

// A block's 8 bytes with each byte pair swapped: on a little-endian machine, the cipher text's
// big-endian words become the rows' words and back, in a few operations on one register.
std::uint64_t SwapBytePairs(std::uint64_t v) noexcept {
  constexpr std::uint64_t kLow = 0x00FF00FF00FF00FFull;
  return (v & kLow) << 8 | (v >> 8 & kLow);
}

std::uint64_t Load64(const void* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

void Store64(std::uint64_t v, void* p) noexcept {
  std::memcpy(p, &v, 8);
}

}  // namespace

void DecryptCbcMany(const BlockTransform& transform,
                    std::span<const std::span<std::uint8_t>> buffers) noexcept {
  static_assert(sizeof(Row) == 8);
  // A block's plain text needs the cipher block before it, which an earlier group may already have
  // overwritten, so each lane keeps its own copy. It is kept as the cipher text's bytes: XOR
  // commutes with the pair swap, so the chaining needs no swap of its own.
  Row rows[kGroup]{};
  std::uint64_t previous[kGroup]{};
  std::uint8_t* out[kGroup]{};
  std::size_t filled = 0;
  const auto flush = [&] {
    transform.DecryptMany(rows, filled);
    for (std::size_t k = 0; k < filled; ++k) {
      if constexpr (std::endian::native == std::endian::little) {
        Store64(SwapBytePairs(Load64(&rows[k])) ^ previous[k], out[k]);
      } else {
        Row previous_row =
            chain::LoadBigEndian(reinterpret_cast<const std::uint8_t*>(&previous[k]));
        for (int i = 0; i < 4; ++i) rows[k][i] ^= previous_row[i];
        chain::StoreBigEndian(rows[k], out[k]);
      }
    }
    filled = 0;
  };
  for (const std::span<std::uint8_t> buffer : buffers) {
    std::uint64_t chain = 0;
    for (std::size_t off = 0; buffer.size() - off >= 8; off += 8) {
      const std::uint64_t cipher = Load64(buffer.data() + off);
      if constexpr (std::endian::native == std::endian::little) {
        Store64(SwapBytePairs(cipher), &rows[filled]);
      } else {
        rows[filled] = chain::LoadBigEndian(buffer.data() + off);
      }
      previous[filled] = chain;
      out[filled] = buffer.data() + off;
      chain = cipher;
      if (++filled == kGroup) flush();
    }
  }
  if (filled > 0) flush();
}

}  // namespace vantrel::skipjack
