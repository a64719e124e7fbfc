#include "skipjack/cbc.h"

#include "skipjack/cbc_chain.h"
#include "skipjack/skipjack_fast.h"

namespace vantrel::skipjack {
namespace {

using chain::DueOf;
using chain::LoadRow;
using chain::StoreRow;
using chain::SwapPairs;

constexpr std::int64_t kGroupBytes = 8 * kLanes;

}  // namespace

int BlocksInStep(std::int64_t off, std::int64_t total, std::int64_t due) noexcept {
  return total - off >= kGroupBytes && due - off > kGroupBytes - 8 ? kLanes : 1;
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
  Row chain{};
  for (std::int64_t off = 0; off < total;) {
    if (BlocksInStep(off, total, DueOf(hook)) == kLanes) {
      Row rows[kLanes], cipher[kLanes];
      for (int k = 0; k < kLanes; ++k) {
        LoadRow(bytes + off + 8 * k, rows[k]);
        cipher[k] = rows[k];
      }
      transform.DecryptLanes(rows);
      for (int k = 0; k < kLanes; ++k) {
        const Row& previous = k == 0 ? chain : cipher[k - 1];
        for (int i = 0; i < 4; ++i) rows[k][i] ^= previous[i];
        StoreRow(rows[k], bytes + off + 8 * k);
      }
      chain = cipher[kLanes - 1];
      off += kGroupBytes;
      continue;
    }
    Row row;
    LoadRow(bytes + off, row);
    const Row cipher = row;
    transform.DecryptRow(row);
    for (int i = 0; i < 4; ++i) row[i] ^= chain[i];
    StoreRow(row, bytes + off);
    chain = cipher;
    if (off >= DueOf(hook)) hook->After(off);
    off += 8;
  }
  SwapPairs(buffer);
}

}  // namespace vantrel::skipjack
