#include "skipjack/null_free_search.h"

#include <array>
#include <exception>
#include <utility>
#include <vector>

#include "platform/wipe.h"
#include "skipjack/retry.h"

namespace vantrel::skipjack {
namespace {

// True when one of the block's eight bytes is 0.
bool HoldsZeroByte(const Row& row) {
  const std::uint64_t v =
      static_cast<std::uint64_t>(row[0]) | static_cast<std::uint64_t>(row[1]) << 16 |
      static_cast<std::uint64_t>(row[2]) << 32 | static_cast<std::uint64_t>(row[3]) << 48;
  return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
}

struct Lane {
  std::int32_t index = -1;  // the candidate's number; -1 while the lane is idle
  std::size_t block = 0;
  Row head{};
  Row chain{};
  std::size_t slot = 0;  // which of the buffers receives this lane's cipher bytes
};

}  // namespace

std::optional<ByteBuffer> FindNullFreeSealing(const BlockTransform& transform,
                                              const ByteBuffer& sealed, RandomValues first,
                                              platform::UniformSource& source, std::int32_t limit) {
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
  std::exception_ptr failure;

  std::array<Lane, kLanes> lanes;
  for (int i = 0; i < kLanes; ++i) lanes[i].slot = static_cast<std::size_t>(i);
  const auto start = [&](Lane& lane) {
    lane.index = -1;
    if (next >= limit || next >= best) return;
    RandomValues values = first;
    if (next > 0) {
      try {
        // A later candidate's sealing would re-seed and draw under its own retry rule.
        values = WithRetries([&] { return DrawRandomValues(source); });
      } catch (const RaisedError&) {
        failure = std::current_exception();
        limit = next;
        return;
      }
    }
    lane.index = next++;
    lane.block = 0;
    lane.head = HeadWords(values);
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
    transform.EncryptLanes(rows.data());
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
  platform::SecureWipe(plain.data(), plain.size() * sizeof(Row));
  if (best < limit) return std::move(buffers[best_slot]);
  if (failure) std::rethrow_exception(failure);
  return std::nullopt;
}

}  // namespace vantrel::skipjack
