#include "skipjack/null_free_search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "common/raised_error.h"
#include "skipjack/cbc.h"
#include "skipjack/cbc_chain.h"
#include "skipjack/retry.h"

namespace vantrel::skipjack {
namespace {

// True when one of the block's eight bytes is 0.
bool HoldsZeroByte(const Row& row) noexcept {
  const std::uint64_t v =
      static_cast<std::uint64_t>(row[0]) | static_cast<std::uint64_t>(row[1]) << 16 |
      static_cast<std::uint64_t>(row[2]) << 32 | static_cast<std::uint64_t>(row[3]) << 48;
  return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
}

using chain::LoadBigEndian;
using chain::StoreBigEndian;

struct Lane {
  std::int32_t index = -1;  // the candidate's number; -1 while the lane is idle
  std::size_t off = 0;      // the byte offset of its next block
  RandomValues values;
  Row chain{};
};

// The cipher buffer of the sealing of `sealed` with other random values, encrypted in full.
ByteBuffer Encrypted(const BlockTransform& transform, const ByteBuffer& sealed,
                     RandomValues values) {
  ByteBuffer out(sealed);
  // The head words are the values' bytes in the sealed buffer's order.
  StoreBigEndian(HeadWords(values), out.data());
  EncryptCbc(transform, out);
  return out;
}

}  // namespace

std::optional<ByteBuffer> FindNullFreeSealing(const BlockTransform& transform,
                                              const ByteBuffer& sealed, RandomValues first,
                                              platform::UniformSource& source, std::int32_t limit,
                                              std::size_t lane_bytes, int lanes_used) {
  const std::size_t total = sealed.size();
  if (lanes_used <= 0) {
    const double expected = std::pow(256.0 / 255.0, static_cast<double>(total));
    lanes_used = static_cast<int>(std::clamp(std::floor(expected), 1.0, double{kLanes}));
  }
  lanes_used = std::min(lanes_used, kLanes);
  const std::size_t kept = std::min(total, lane_bytes - lane_bytes % 8);
  std::vector<std::uint8_t> kept_bytes;
  try {
    kept_bytes.resize(kLanes * kept);
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  }
  std::int32_t best = limit;
  RandomValues best_values;
  int best_lane = -1;
  std::int32_t next = 0;
  std::exception_ptr failure;

  std::array<Lane, kLanes> lanes;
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
    lane.off = 0;
    lane.values = values;
    lane.chain = Row{};
  };
  for (int i = 0; i < lanes_used; ++i) start(lanes[i]);

  bool active = lanes[0].index >= 0;
  while (active) {
    std::array<Row, kLanes> rows{};
    for (int i = 0; i < kLanes; ++i) {
      const Lane& lane = lanes[i];
      if (lane.index < 0) continue;
      const Row in =
          lane.off == 0 ? HeadWords(lane.values) : LoadBigEndian(sealed.data() + lane.off);
      for (int w = 0; w < 4; ++w) rows[i][w] = in[w] ^ lane.chain[w];
    }
    int running = 0, last = 0;
    for (int i = 0; i < kLanes; ++i) {
      if (lanes[i].index >= 0) {
        ++running;
        last = i;
      }
    }
    // One candidate alone takes the one-block transform, which costs less than six lanes.
    if (running == 1) {
      transform.EncryptRow(rows[last]);
    } else {
      transform.EncryptLanes(rows.data());
    }
    active = false;
    for (int i = 0; i < kLanes; ++i) {
      Lane& lane = lanes[i];
      if (lane.index < 0) continue;
      const Row& row = rows[i];
      if (HoldsZeroByte(row)) {
        start(lane);
        active = active || lane.index >= 0;
        continue;
      }
      if (lane.off < kept) StoreBigEndian(row, kept_bytes.data() + i * kept + lane.off);
      lane.chain = row;
      lane.off += 8;
      if (total - lane.off >= 8) {
        active = true;
        continue;
      }
      // Finished free of 0 bytes; every lane still running holds a lower number or is dropped.
      best = lane.index;
      best_values = lane.values;
      best_lane = i;
      for (Lane& other : lanes) {
        if (other.index > best) other.index = -1;
      }
      lane.index = -1;
      // No lane starts a candidate after this one, so its kept bytes stay until the search ends.
      for (Lane& other : lanes) active = active || other.index >= 0;
    }
  }
  if (best >= limit) {
    if (failure) std::rethrow_exception(failure);
    return std::nullopt;
  }
  if (kept == total && best_lane >= 0) {
    const std::uint8_t* bytes = kept_bytes.data() + static_cast<std::size_t>(best_lane) * kept;
    return ByteBuffer(bytes, bytes + total);
  }
  return Encrypted(transform, sealed, best_values);
}

}  // namespace vantrel::skipjack
