#pragma once
// The CBC loops' shared parts, and encryption of one chain as a template over the transform, so a
// concrete transform's block runs inline in the loop (skipjack/cbc.h has the contract).
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#include "skipjack/cbc.h"
#include "skipjack/skipjack_block.h"

namespace vantrel::skipjack::chain {

inline void SwapPairs(std::span<std::uint8_t> buffer) noexcept {
  for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) std::swap(buffer[i], buffer[i + 1]);
}

inline void LoadRow(const std::uint8_t* p, Row& row) noexcept {
  for (int i = 0; i < 4; ++i) row[i] = static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
}

inline void StoreRow(const Row& row, std::uint8_t* p) noexcept {
  for (int i = 0; i < 4; ++i) {
    p[2 * i] = row[i] & 0xFF;
    p[2 * i + 1] = row[i] >> 8;
  }
}

// A block in the cipher-text byte order (big-endian words), for loops that skip the pair swap.
inline Row LoadBigEndian(const std::uint8_t* p) noexcept {
  return {
      static_cast<std::uint16_t>(p[0] << 8 | p[1]), static_cast<std::uint16_t>(p[2] << 8 | p[3]),
      static_cast<std::uint16_t>(p[4] << 8 | p[5]), static_cast<std::uint16_t>(p[6] << 8 | p[7])};
}

inline void StoreBigEndian(const Row& row, std::uint8_t* p) noexcept {
  for (int i = 0; i < 4; ++i) {
    p[2 * i] = static_cast<std::uint8_t>(row[i] >> 8);
    p[2 * i + 1] = static_cast<std::uint8_t>(row[i]);
  }
}

inline std::int64_t DueOf(const BlockHook* hook) noexcept {
  return hook ? hook->Due() : std::numeric_limits<std::int64_t>::max();
}

// Transform needs only EncryptRow(Row&) const.
template <class Transform>
void Encrypt(const Transform& transform, std::span<std::uint8_t> buffer, BlockHook* hook) {
  const std::int64_t total = static_cast<std::int64_t>(buffer.size());
  std::uint8_t* bytes = buffer.data();
  SwapPairs(buffer);
  Row chain{};
  std::int64_t due = DueOf(hook);
  for (std::int64_t off = 0; off < total; off += 8) {
    Row row;
    LoadRow(bytes + off, row);
    for (int i = 0; i < 4; ++i) row[i] ^= chain[i];
    transform.EncryptRow(row);
    StoreRow(row, bytes + off);
    chain = row;
    if (off >= due) {
      hook->After(off);
      due = hook->Due();
    }
  }
  SwapPairs(buffer);
}

}  // namespace vantrel::skipjack::chain
