#pragma once
// The CBC loops' shared parts, and encryption of one chain as a template over the transform, so a
// concrete transform's block runs inline in the loop (skipjack/cbc.h has the contract).
#include <bit>
#include <cstdint>
#include <cstring>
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

// A row handled as one 64-bit word, its memory image, so a zero test, the chaining or a copy
// takes one operation per block.
inline std::uint64_t WordOf(const Row& row) noexcept {
  static_assert(sizeof(Row) == 8);
  std::uint64_t v;
  std::memcpy(&v, row.data(), sizeof v);
  return v;
}

inline void SetWord(Row& row, std::uint64_t v) noexcept {
  std::memcpy(row.data(), &v, sizeof v);
}

// True when one of the eight bytes is 0.
inline bool HoldsZeroByte(std::uint64_t v) noexcept {
  return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
}

// Turns eight cipher-order bytes (big-endian words) into a row's memory image and back: the
// same swap both ways.
inline std::uint64_t SwapWordBytes(std::uint64_t v) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    return (v >> 8 & 0x00FF00FF00FF00FFull) | (v & 0x00FF00FF00FF00FFull) << 8;
  } else {
    return v;
  }
}

// Eight cipher-order bytes as a row's memory image.
inline std::uint64_t LoadWord(const std::uint8_t* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return SwapWordBytes(v);
}

// A row's memory image as eight cipher-order bytes.
inline void StoreWord(std::uint64_t v, std::uint8_t* p) noexcept {
  v = SwapWordBytes(v);
  std::memcpy(p, &v, sizeof v);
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
