#pragma once
// The reference Skipjack transform, written as the steps read: every step's state kept in a
// working table of rows, one table look-up and key byte at a time. Not part of the product: the
// tests hold the fast transform and everything built on it to this, byte for byte, and the
// benchmarks time it as the straightforward loop.
#include <array>
#include <cstdint>

#include "common/types.h"
#include "skipjack/clsSkipjack.h"
#include "skipjack/skipjack_block.h"

namespace vantrel::reference {

using skipjack::FTable;
using skipjack::KeySchedule;
using skipjack::Row;

// Row j is the state after step j: row 0 the plain side, row 32 the cipher side.
using EncryptTable = std::array<Row, 33>;  // rows 0..32
using DecryptTable = std::array<Row, 34>;  // rows 0..33; row 33 is the caller's

// Encrypts row 0 into row 32, writing rows 1..32.
void EncryptBlock(const FTable& f, const KeySchedule& key, EncryptTable& table) noexcept;

// Decrypts row 32 into row 0, writing rows 31..0; row 33 is left as it was.
void DecryptBlock(const FTable& f, const KeySchedule& key, DecryptTable& table) noexcept;

// The working-table transform as a BlockTransform; its lanes are one block after another.
class ReferenceTransform final : public skipjack::BlockTransform {
 public:
  void SetSchedule(const KeySchedule& key) noexcept override { schedule_ = key; }
  void EncryptRow(Row& block) const noexcept override;
  void DecryptRow(Row& block) const noexcept override;
  void EncryptLanes(Row* blocks) const noexcept override;
  void DecryptLanes(Row* blocks) const noexcept override;

 private:
  FTable f_ = skipjack::FTableFromHex(skipjack::kFTableHex);
  KeySchedule schedule_{};
};

// A cipher object over the reference transform.
class ReferenceSkipjack : public clsSkipjack {
 public:
  explicit ReferenceSkipjack(platform::Services services = platform::SystemServices());
};

// Encriptar as the straightforward loop: every attempt a full EncryptString with its check,
// until a cipher text holds no U+0000; raises the bound's error after max_attempts.
Text StraightforwardEncriptar(clsSkipjack& cipher, const Text& text, const Text& key,
                              std::int32_t max_attempts);

}  // namespace vantrel::reference
