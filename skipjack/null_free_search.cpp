#include "skipjack/null_free_search.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vantrel::skipjack {
namespace {

// True when one of the block's eight bytes is 0.
bool HoldsZeroByte(const Row& row) {
  const std::uint64_t v =
      static_cast<std::uint64_t>(row[0]) | static_cast<std::uint64_t>(row[1]) << 16 |
      static_cast<std::uint64_t>(row[2]) << 32 | static_cast<std::uint64_t>(row[3]) << 48;
  return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
}

// The first block's words hold the two random values, each least significant byte first.
Row HeadWords(std::uint32_t random1, std::uint32_t random2) {
  const auto word = [](std::uint32_t v, int shift) {
    return static_cast<std::uint16_t>(((v >> shift) & 0xFF) << 8 | ((v >> (shift + 8)) & 0xFF));
  };
  return {word(random1, 0), word(random1, 16), word(random2, 0), word(random2, 16)};
}

struct Lane {
  std::int32_t index = -1;  // the candidate's number; -1 while the lane is idle
  std::size_t block = 0;
  Row head{};
  Row chain{};
  std::size_t slot = 0;  // which of the buffers receives this lane's cipher bytes
};

}  // namespace

bool FindNullFreeSealing(const FoldedKey& key, const ByteBuffer& sealed, std::int32_t limit,
                         CandidateDraws& draws, ByteBuffer& cipher) {
  const std::size_t blocks = sealed.size() / 8;
  std::vector<Row> plain(blocks);
  for (std::size_t b = 0; b < blocks; ++b) {
    for (int i = 0; i < 4; ++i) {
      plain[b][i] =
          static_cast<std::uint16_t>(sealed[8 * b + 2 * i] << 8 | sealed[8 * b + 2 * i + 1]);
    }
  }
  // One buffer per lane and one for the best candidate found so far.
  std::vector<ByteBuffer> buffers(kLanes + 1, ByteBuffer(sealed.size()));
  std::size_t best_slot = kLanes;
  std::int32_t best = limit;
  std::int32_t next = 0;

  std::array<Lane, kLanes> lanes;
  for (int i = 0; i < kLanes; ++i) lanes[i].slot = static_cast<std::size_t>(i);
  const auto start = [&](Lane& lane) {
    lane.index = -1;
    if (next >= limit || next >= best) return;
    std::uint32_t random1 = 0, random2 = 0;
    if (!draws.Draw(random1, random2)) {
      limit = next;
      return;
    }
    lane.index = next++;
    lane.block = 0;
    lane.head = HeadWords(random1, random2);
    lane.chain = Row{};
  };
  for (Lane& lane : lanes) start(lane);

  bool active = true;
  while (active) {
    std::array<Row, kLanes> rows{};
    for (int i = 0; i < kLanes; ++i) {
      const Lane& lane = lanes[i];
      if (lane.index < 0) continue;
      const Row& in = lane.block == 0 ? lane.head : plain[lane.block];
      for (int w = 0; w < 4; ++w) rows[i][w] = in[w] ^ lane.chain[w];
    }
    EncryptRowsLanes(key, rows.data());
    for (int i = 0; i < kLanes; ++i) {
      Lane& lane = lanes[i];
      if (lane.index < 0) continue;
      const Row& row = rows[i];
      std::uint8_t* out = buffers[lane.slot].data() + 8 * lane.block;
      for (int w = 0; w < 4; ++w) {
        out[2 * w] = static_cast<std::uint8_t>(row[w] >> 8);
        out[2 * w + 1] = static_cast<std::uint8_t>(row[w]);
      }
      if (HoldsZeroByte(row)) {
        start(lane);
        continue;
      }
      lane.chain = row;
      if (++lane.block < blocks) continue;
      // Finished free of 0 bytes; every lane still running holds a lower number or is dropped.
      best = lane.index;
      std::swap(lane.slot, best_slot);
      for (Lane& other : lanes) {
        if (other.index > best) other.index = -1;
      }
      lane.index = -1;
    }
    active = false;
    for (const Lane& lane : lanes) active = active || lane.index >= 0;
  }
  // The plain words are the caller's text; no copy of them outlives the search.
  std::fill(plain.begin(), plain.end(), Row{});
  if (best >= limit) return false;
  cipher.swap(buffers[best_slot]);
  return true;
}

}  // namespace vantrel::skipjack
