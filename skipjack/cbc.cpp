#include "skipjack/cbc.h"

#include <limits>
#include <utility>

namespace vantrel::skipjack {
namespace {

constexpr std::int64_t kGroupBytes = 8 * kLanes;

void SwapPairs(std::span<std::uint8_t> buffer) noexcept {
  for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) std::swap(buffer[i], buffer[i + 1]);
}

void LoadRow(const std::uint8_t* p, Row& row) noexcept {
  for (int i = 0; i < 4; ++i) row[i] = static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
}

void StoreRow(const Row& row, std::uint8_t* p) noexcept {
  for (int i = 0; i < 4; ++i) {
    p[2 * i] = row[i] & 0xFF;
    p[2 * i + 1] = row[i] >> 8;
  }
}

std::int64_t DueOf(const BlockHook* hook) noexcept {
  return hook ? hook->Due() : std::numeric_limits<std::int64_t>::max();
}

}  // namespace

int BlocksInStep(std::int64_t off, std::int64_t total, std::int64_t due) noexcept {
  return total - off >= kGroupBytes && due - off > kGroupBytes - 8 ? kLanes : 1;
}

void EncryptCbc(const BlockTransform& transform, std::span<std::uint8_t> buffer, BlockHook* hook) {
  const std::int64_t total = static_cast<std::int64_t>(buffer.size());
  std::uint8_t* bytes = buffer.data();
  SwapPairs(buffer);
  Row chain{};
  for (std::int64_t off = 0; off < total; off += 8) {
    Row row;
    LoadRow(bytes + off, row);
    for (int i = 0; i < 4; ++i) row[i] ^= chain[i];
    transform.EncryptRow(row);
    StoreRow(row, bytes + off);
    chain = row;
    if (off >= DueOf(hook)) hook->After(off);
  }
  SwapPairs(buffer);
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
