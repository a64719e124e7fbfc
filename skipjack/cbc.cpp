/*
 * Runs CBC in place: encryption goes to the loop matching the transform's dynamic type, while
 * decryption picks a step size from the bytes left and the hook's due offset. Decryption can take
 * blocks side by side because each needs only cipher blocks, all present beforehand. Either kind
 * of step leaves its last cipher block in chain for the next.
 */
#include "skipjack/cbc.h"

#include "skipjack/cbc_chain.h"
#include "skipjack/skipjack_fast.h"

namespace vantrel::skipjack {
namespace {

using chain::DueOf;
using chain::LoadRow;
using chain::StoreRow;
using chain::SwapPairs;

// Whether blocks blocks from off all lie in the buffer and before the due one.
bool Fits(std::int64_t off, std::int64_t total, std::int64_t due, std::int64_t blocks) noexcept {
  // The last block starts 8 * (blocks - 1) past off and must come before due: at off 0, 32 blocks
  // fit with due 256 but not 248.
  return total - off >= 8 * blocks && due - off > 8 * (blocks - 1);
}

}  // namespace

int BlocksInStep(std::int64_t off, std::int64_t total, std::int64_t due, int widest) noexcept {
  if (Fits(off, total, due, widest)) return widest;
  return Fits(off, total, due, kLanes) ? kLanes : 1;
}

void EncryptCbc(const BlockTransform& transform, std::span<std::uint8_t> buffer, BlockHook* hook) {
  // The cipher object's own transform takes its chain with the block inline, a seventh faster.
  if (const auto* fast = dynamic_cast<const FastTransform*>(&transform)) {
    EncryptCbcFast(*fast, buffer, hook);
    return;
  }
  chain::Encrypt(transform, buffer, hook);
}

void DecryptCbc(const BlockTransform& transform, std::span<std::uint8_t> buffer, BlockHook* hook) {
  const std::int64_t total = static_cast<std::int64_t>(buffer.size());
  std::uint8_t* bytes = buffer.data();
  SwapPairs(buffer);
  const int widest = transform.WidestGroup();
  Row chain{};
  for (std::int64_t off = 0; off < total;) {
    if (const int blocks = BlocksInStep(off, total, DueOf(hook), widest); blocks > 1) {
      Row rows[kWidestLanes], cipher[kWidestLanes];
      for (int k = 0; k < blocks; ++k) {
        LoadRow(bytes + off + 8 * k, rows[k]);
        // DecryptMany overwrites rows and StoreRow the buffer, so the chaining needs this copy.
        cipher[k] = rows[k];
      }
      transform.DecryptMany(rows, static_cast<std::size_t>(blocks));
      for (int k = 0; k < blocks; ++k) {
        const Row& previous = k == 0 ? chain : cipher[k - 1];
        for (int i = 0; i < 4; ++i) rows[k][i] ^= previous[i];
        StoreRow(rows[k], bytes + off + 8 * k);
      }
      chain = cipher[blocks - 1];
      off += 8 * blocks;
      continue;
    }
    Row row;
    LoadRow(bytes + off, row);
    const Row cipher = row;
    transform.DecryptRow(row);
    for (int i = 0; i < 4; ++i) row[i] ^= chain[i];
    StoreRow(row, bytes + off);
    chain = cipher;
    // Without a hook DueOf gives the largest int64, so a null hook is never called.
    if (off >= DueOf(hook)) hook->After(off);
    off += 8;
  }
  SwapPairs(buffer);
}

}  // namespace vantrel::skipjack
