#include "skipjack/multi_cbc.h"

#include "skipjack/cbc_chain.h"

namespace vantrel::skipjack {
namespace {

using chain::LoadBigEndian;
using chain::StoreBigEndian;

// Blocks gathered across buffers for one call of the transform: its widest kernel's group.
constexpr std::size_t kGroup = kWideLanes;

}  // namespace

void DecryptCbcMany(const BlockTransform& transform,
                    std::span<const std::span<std::uint8_t>> buffers) noexcept {
  // A block's plain text needs the cipher block before it, which an earlier group may already have
  // overwritten, so each lane keeps its own copy.
  Row rows[kGroup]{}, previous[kGroup]{};
  std::uint8_t* out[kGroup]{};
  std::size_t filled = 0;
  const auto flush = [&] {
    transform.DecryptMany(rows, filled);
    for (std::size_t k = 0; k < filled; ++k) {
      for (int i = 0; i < 4; ++i) rows[k][i] ^= previous[k][i];
      StoreBigEndian(rows[k], out[k]);
    }
    filled = 0;
  };
  for (const std::span<std::uint8_t> buffer : buffers) {
    Row chain{};
    for (std::size_t off = 0; buffer.size() - off >= 8; off += 8) {
      const Row cipher = LoadBigEndian(buffer.data() + off);
      rows[filled] = cipher;
      previous[filled] = chain;
      out[filled] = buffer.data() + off;
      chain = cipher;
      if (++filled == kGroup) flush();
    }
  }
  if (filled > 0) flush();
}

}  // namespace vantrel::skipjack
