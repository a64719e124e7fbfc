#pragma once
// Skipjack in cipher-block chaining over a whole cipher buffer, from an all-zero chaining value:
// cipher block k = transform(plain block k XOR cipher block k - 1). Inside a block the four words
// are big-endian.
#include <cstdint>
#include <span>

#include "skipjack/skipjack_block.h"

namespace vantrel::skipjack {

// Watches a chain block by block: After(off) runs once the block at byte offset off has been
// written back, for every off at or past Due() (asked again after each call). Blocks before Due()
// may be written in groups, but never one before a call that precedes it in the chain.
class BlockHook {
 public:
  virtual ~BlockHook() = default;
  virtual std::int64_t Due() const noexcept = 0;
  virtual void After(std::int64_t off) = 0;
};

// Both operations work in place on a buffer whose size is a multiple of 8. The byte pairs are
// swapped before the loop and back after it, so that between two blocks (when a hook runs) the
// buffer holds little-endian words; a hook that raises leaves them so. Without a hook they cannot
// fail.

// Encrypts one chain, block after block.
void EncryptCbc(const BlockTransform& transform, std::span<std::uint8_t> buffer,
                BlockHook* hook = nullptr);

// Decrypts, many blocks side by side wherever none of them is due: groups of the transform's
// WidestGroup().
void DecryptCbc(const BlockTransform& transform, std::span<std::uint8_t> buffer,
                BlockHook* hook = nullptr);

// The blocks that decryption takes in one step at byte offset off of a total-byte buffer: widest
// (WidestGroup(), what the transform runs best) when that many remain and none of them is
// due, else kLanes when that many remain and none is due, 1 otherwise. Safe for every off < total
// up to the largest buffer, since it compares remaining counts.
int BlocksInStep(std::int64_t off, std::int64_t total, std::int64_t due, int widest) noexcept;

}  // namespace vantrel::skipjack
