#pragma once
// The fast Skipjack block transform: the key schedule folded into 128 per-step tables, so no XOR
// with a key byte sits on the chain of table look-ups, and all 32 steps unrolled.
//
// Blocks come out bit for bit as every other BlockTransform gives them. Table-driven, so not
// constant-time.
#include <array>
#include <cstdint>
#include <span>

#include "common/types.h"
#include "skipjack/skipjack_avx2.h"
#include "skipjack/skipjack_avx512.h"
#include "skipjack/skipjack_block.h"

namespace vantrel::skipjack {

// The step tables Step[i][x] = F[x ^ KeySchedule[i]]. Steps whose schedule bytes are equal share
// one table, so a short key text, whose bytes repeat, keeps only a few KiB of tables in the cache;
// 32 KiB at most.
struct FoldedKey {
  // Byte offset into pool of the table of each schedule byte.
  std::array<std::uint32_t, 128> offset;
  std::array<std::array<std::uint8_t, 256>, 128> pool;
};

// Folds the schedule into the tables. Cannot fail, so a new key commits without a partial state.
void FoldKey(const FTable& f, const KeySchedule& key, FoldedKey& out) noexcept;

// Encrypts one block in place: about 128 dependent table look-ups.
void EncryptRow(const FoldedKey& key, Row& block) noexcept;

// Decrypts one block in place.
void DecryptRow(const FoldedKey& key, Row& block) noexcept;

// Decrypts kLanes independent blocks in place.
void DecryptRowsLanes(const FoldedKey& key, Row* blocks) noexcept;

// Encrypts kLanes independent blocks in place; the candidates of a search run through it.
void EncryptRowsLanes(const FoldedKey& key, Row* blocks) noexcept;

class BlockHook;
class FastTransform;

// EncryptCbc (skipjack/cbc.h) through the fast transform, its block inline in the loop.
void EncryptCbcFast(const FastTransform& transform, std::span<std::uint8_t> buffer,
                    BlockHook* hook);

// The cipher object's transform: the F-table and the folded tables of the current schedule, and
// where the vector kernels are built, their tables too. EncryptMany and DecryptMany run groups
// through the kernel that ActiveKernel() names (64 blocks with AVX-512, 32 with AVX2), and a
// remainder of 8 or more as one more group, padded; the rest, and everything on the portable
// kernel, through the scalar lanes.
class FastTransform final : public BlockTransform {
 public:
  FastTransform();
  // Wipes the folded tables, which hold the schedule.
  ~FastTransform() override;
  FastTransform(const FastTransform&) = delete;
  FastTransform& operator=(const FastTransform&) = delete;

  void SetSchedule(const KeySchedule& key) noexcept override;
  void EncryptRow(Row& block) const noexcept override;
  void DecryptRow(Row& block) const noexcept override;
  void EncryptLanes(Row* blocks) const noexcept override;
  void DecryptLanes(Row* blocks) const noexcept override;
  void EncryptMany(Row* blocks, std::size_t count) const noexcept override;
  void DecryptMany(Row* blocks, std::size_t count) const noexcept override;
  // 2 * kZmmLanes on the AVX-512 kernel, kWideLanes on the AVX2 kernel, else kLanes: the group
  // that EncryptMany and DecryptMany take fastest.
  int WidestGroup() const noexcept override;

 private:
  FTable f_;
  FoldedKey folded_;
#if VANTREL_SKIPJACK_WIDE
  WideKey wide_;
  ZmmKey zmm_;
#endif
};

}  // namespace vantrel::skipjack
