#include "skipjack/null_free_search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "common/raised_error.h"
#include "skipjack/cbc.h"
#include "skipjack/cbc_chain.h"
#include "skipjack/retry.h"

namespace vantrel::skipjack {
namespace {

using chain::HoldsZeroByte;
using chain::LoadWord;
using chain::SetWord;
using chain::StoreBigEndian;
using chain::WordOf;

struct Lane {
  std::int32_t index = -1;  // the candidate's number; -1 once the lane is to be removed
  std::uint32_t slot = 0;   // where its kept bytes go
  std::size_t off = 0;      // the byte offset of the block now in its row
  RandomValues values;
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

// About as many lanes as the attempts a sealing of total bytes needs on average, up to the six
// that the scalar lanes take at once: past that, more lanes only add candidates started in vain.
// Where a vector kernel runs, a call of kWideLanes blocks costs about what one of 8 does, so once
// the attempts expected exceed six and reach a twentieth of the bytes (from about 1,000
// characters, measured with BM_Encriptar_SearchLanes), kWideLanes run: the candidates started
// after the accepted one then cost less than the rounds saved. The AVX-512 kernel's call of 64 or
// 128 blocks costs about what one of 32 does, so up to its widest group runs, as many as the
// attempts expected fill.
int SearchLanes(const BlockTransform& transform, std::size_t total) noexcept {
  const double expected = std::pow(256.0 / 255.0, static_cast<double>(total));
  if (transform.WidestGroup() > kLanes && expected > kLanes &&
      expected * 20.0 >= static_cast<double>(total)) {
    int lanes = std::max(transform.WidestGroup(), kWideLanes);
    while (lanes > kWideLanes && expected < lanes) lanes /= 2;
    return lanes;
  }
  return static_cast<int>(std::clamp(std::floor(expected), 1.0, double{kLanes}));
}

}  // namespace

std::optional<ByteBuffer> FindNullFreeSealing(const BlockTransform& transform,
                                              const ByteBuffer& sealed, RandomValues first,
                                              platform::UniformSource& source, std::int32_t limit,
                                              std::size_t lane_bytes, int lanes_used) {
  const std::size_t total = sealed.size();
  if (lanes_used <= 0) lanes_used = SearchLanes(transform, total);
  lanes_used = std::min(lanes_used, kWidestLanes);
  const std::size_t kept = std::min(total, lane_bytes - lane_bytes % 8);
  std::unique_ptr<std::uint8_t[]> kept_bytes;
  try {
    kept_bytes =
        std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(lanes_used) * kept);
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  }
  std::int32_t best = limit;
  RandomValues best_values;
  std::uint32_t best_slot = 0;
  std::int32_t next = 0;
  std::exception_ptr failure;

  // lanes[0..running) are the running candidates, packed, and rows[k] is lane k's block: the
  // next input before the transform, its cipher block after it, which chains into the next.
  std::array<Lane, kWidestLanes> lanes;
  alignas(32) std::array<Row, kWidestLanes> rows;
  int running = 0;
  // Gives the lane the next candidate, or returns false when none is to start.
  const auto start = [&](Lane& lane, Row& row) {
    if (next >= limit || next >= best) return false;
    RandomValues values = first;
    if (next > 0) {
      try {
        // A later candidate's sealing would re-seed and draw under its own retry rule.
        values = WithRetries([&] { return DrawRandomValues(source); });
      } catch (const RaisedError&) {
        failure = std::current_exception();
        limit = next;
        return false;
      }
    }
    lane.index = next++;
    lane.off = 0;
    lane.values = values;
    row = HeadWords(values);
    return true;
  };
  while (running < lanes_used && start(lanes[running], rows[running])) {
    lanes[running].slot = static_cast<std::uint32_t>(running);
    ++running;
  }

  const std::uint8_t* plain = sealed.data();
  std::uint8_t* keep = kept_bytes.get();
  while (running > 0) {
    // One candidate alone takes the one-block transform, which costs less than a batch.
    if (running == 1) {
      transform.EncryptRow(rows[0]);
    } else {
      transform.EncryptMany(rows.data(), static_cast<std::size_t>(running));
    }
    bool removed = false;
    for (int k = 0; k < running; ++k) {
      Lane& lane = lanes[k];
      const std::uint64_t cipher = WordOf(rows[k]);
      if (HoldsZeroByte(cipher)) {
        if (!start(lane, rows[k])) {
          lane.index = -1;
          removed = true;
        }
        continue;
      }
      if (lane.off < kept) std::memcpy(keep + lane.slot * kept + lane.off, &cipher, 8);
      lane.off += 8;
      if (lane.off < total) {
        SetWord(rows[k], cipher ^ LoadWord(plain + lane.off));
        continue;
      }
      // Finished free of 0 bytes. A lane of this round may already have finished with a lower
      // number; lanes with higher numbers are removed below, and none starts after this.
      if (lane.index < best) {
        best = lane.index;
        best_values = lane.values;
        best_slot = lane.slot;
      }
      lane.index = -1;
      removed = true;
    }
    // Rare (a lane that ends for good), so the packing runs only then.
    if (removed) {
      int kept_lanes = 0;
      for (int k = 0; k < running; ++k) {
        if (lanes[k].index < 0 || lanes[k].index > best) continue;
        lanes[kept_lanes] = lanes[k];
        rows[kept_lanes] = rows[k];
        ++kept_lanes;
      }
      running = kept_lanes;
    }
  }
  if (best >= limit) {
    if (failure) std::rethrow_exception(failure);
    return std::nullopt;
  }
  if (kept == total) {
    ByteBuffer out(total);
    const std::uint8_t* bytes = keep + best_slot * kept;
    for (std::size_t off = 0; off < total; off += 8) {
      const std::uint64_t v = LoadWord(bytes + off);
      std::memcpy(out.data() + off, &v, 8);
    }
    return out;
  }
  return Encrypted(transform, sealed, best_values);
}

}  // namespace vantrel::skipjack
