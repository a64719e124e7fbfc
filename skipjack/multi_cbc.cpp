#include "skipjack/multi_cbc.h"

namespace vantrel::skipjack {
namespace {

Row LoadBigEndian(const std::uint8_t* p) noexcept {
  return {
      static_cast<std::uint16_t>(p[0] << 8 | p[1]), static_cast<std::uint16_t>(p[2] << 8 | p[3]),
      static_cast<std::uint16_t>(p[4] << 8 | p[5]), static_cast<std::uint16_t>(p[6] << 8 | p[7])};
}

void StoreBigEndian(const Row& row, std::uint8_t* p) noexcept {
  for (int i = 0; i < 4; ++i) {
    p[2 * i] = static_cast<std::uint8_t>(row[i] >> 8);
    p[2 * i + 1] = static_cast<std::uint8_t>(row[i]);
  }
}

}  // namespace

void DecryptCbcMany(const BlockTransform& transform,
                    std::span<const std::span<std::uint8_t>> buffers) noexcept {
  // A block's plain text needs the cipher block before it, which an earlier group may already have
  // overwritten, so each lane keeps its own copy.
  Row rows[kLanes]{}, previous[kLanes]{};
  std::uint8_t* out[kLanes]{};
  int filled = 0;
  const auto flush = [&] {
    transform.DecryptLanes(rows);
    for (int k = 0; k < filled; ++k) {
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
      if (++filled == kLanes) flush();
    }
  }
  if (filled > 0) flush();
}

}  // namespace vantrel::skipjack
