#include "skipjack/multi_cbc.h"

#include "skipjack/cbc_chain.h"

namespace vantrel::skipjack {
namespace {

using chain::LoadWord;
using chain::SetWord;
using chain::StoreWord;
using chain::WordOf;

// Blocks gathered across buffers for one call of the transform: a multiple of the AVX2 kernel's
// three groups, of the AVX-512 kernel's two and of the scalar lanes, so each runs with no block on
// its own.
constexpr std::size_t kGroup = 12 * kWideLanes;
static_assert(kGroup % (3 * kWideLanes) == 0 && kGroup % kWidestLanes == 0 && kGroup % kLanes == 0);

}  // namespace

void DecryptCbcMany(const BlockTransform& transform,
                    std::span<const std::span<std::uint8_t>> buffers) noexcept {
  static_assert(sizeof(Row) == 8);
  // A block's plain text needs the cipher block before it, which an earlier group may already have
  // overwritten, so each lane keeps its own copy. It is kept as a row's word: XOR commutes with
  // the pair swap, so the chaining needs no swap of its own.
  Row rows[kGroup]{};
  std::uint64_t previous[kGroup]{};
  std::uint8_t* out[kGroup]{};
  std::size_t filled = 0;
  const auto flush = [&] {
    transform.DecryptMany(rows, filled);
    for (std::size_t k = 0; k < filled; ++k) StoreWord(WordOf(rows[k]) ^ previous[k], out[k]);
    filled = 0;
  };
  for (const std::span<std::uint8_t> buffer : buffers) {
    std::uint64_t chain = 0;
    for (std::size_t off = 0; buffer.size() - off >= 8; off += 8) {
      const std::uint64_t cipher = LoadWord(buffer.data() + off);
      SetWord(rows[filled], cipher);
      previous[filled] = chain;
      out[filled] = buffer.data() + off;
      chain = cipher;
      if (++filled == kGroup) flush();
    }
  }
  if (filled > 0) flush();
}

}  // namespace vantrel::skipjack
