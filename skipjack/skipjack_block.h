#pragma once
// The Skipjack block: its F-table, the key schedule for key texts of any length, and the
// interface of a block transform, the one part of the cipher object that varies.
//
// A block is four 16-bit words w1..w4. With a 10-byte key every transform is the published
// Skipjack.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vantrel::skipjack {

using Row = std::array<std::uint16_t, 4>;  // w1, w2, w3, w4
using KeySchedule = std::array<std::uint8_t, 128>;
using FTable = std::array<std::uint8_t, 256>;

// The published F-table as 256 two-digit upper-case hexadecimal texts, in table order.
extern const std::array<const char*, 256> kFTableHex;

// Reads the hexadecimal texts into an F-table.
FTable FTableFromHex(const std::array<const char*, 256>& hex);

// Builds the schedule byte i = key[i mod n], i = 0..127, where n counts the key text's characters.
// key must hold at least min(n, 128) bytes (raises out-of-range otherwise); n must be positive.
KeySchedule BuildKeySchedule(std::span<const std::uint8_t> key, std::int32_t n);

// How many independent blocks a transform takes side by side, their look-ups interleaved so they
// overlap: six measured best for the fast transform (four give about a tenth less).
inline constexpr int kLanes = 6;

// How many independent blocks a transform's widest kernel takes at once; EncryptMany and
// DecryptMany run fastest when given a multiple of it.
inline constexpr int kWideLanes = 32;

// The most blocks any transform's WidestGroup() names: two groups of the AVX-512 kernel. Callers
// size their groups by it.
inline constexpr int kWidestLanes = 128;

// Encrypts and decrypts blocks under the schedule last given to it (all zero at first). Every
// transform gives the same blocks bit for bit; none is constant-time.
class BlockTransform {
 public:
  virtual ~BlockTransform() = default;
  // Takes a new schedule. Cannot fail, so a new key commits without a partial state.
  virtual void SetSchedule(const KeySchedule& key) noexcept = 0;
  virtual void EncryptRow(Row& block) const noexcept = 0;
  virtual void DecryptRow(Row& block) const noexcept = 0;
  // kLanes independent blocks in place.
  virtual void EncryptLanes(Row* blocks) const noexcept = 0;
  virtual void DecryptLanes(Row* blocks) const noexcept = 0;
  // count independent blocks in place, as many side by side as the transform can take; by
  // default kLanes at a time, and the rest one by one.
  virtual void EncryptMany(Row* blocks, std::size_t count) const noexcept;
  virtual void DecryptMany(Row* blocks, std::size_t count) const noexcept;
  // The group that EncryptMany and DecryptMany take fastest: kLanes unless a wider kernel runs;
  // at most kWidestLanes.
  virtual int WidestGroup() const noexcept { return kLanes; }
};

}  // namespace vantrel::skipjack
