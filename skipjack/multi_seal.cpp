/*
 * Searches many jobs at once for a cipher buffer without a 0 byte, chaining the blocks of one
 * candidate per lane. Each round gathers the next block of every busy lane, encrypts them in one
 * EncryptMany call, then either advances a lane or gives it its next candidate or job. Lanes take
 * jobs through one shared cursor that never moves back, so an idle lane stays idle.
 */
#include "skipjack/multi_seal.h"

#include <array>

#include "skipjack/cbc_chain.h"
#include "skipjack/retry.h"

namespace vantrel::skipjack {
namespace {

using chain::HoldsZeroByte;
using chain::LoadBigEndian;
using chain::StoreBigEndian;
using chain::WordOf;

struct Lane {
  SealJob* job = nullptr;  // none while the lane is idle
  std::int32_t candidate = 0;
  std::size_t off = 0;  // the byte offset of the candidate's next block
  RandomValues values;
  Row chain{};
};

void StartCandidate(Lane& lane, RandomValues values) noexcept {
  lane.values = values;
  lane.off = 0;
  lane.chain = Row{};
}

}  // namespace

void SealMany(const BlockTransform& transform, std::span<SealJob> jobs) noexcept {
  std::array<Lane, kWideLanes> lanes;
  std::size_t next_job = 0;
  const auto take_job = [&](Lane& lane) {
    lane.job = nullptr;
    if (next_job == jobs.size()) return;
    SealJob& job = jobs[next_job++];
    job.result = SealJob::Result::kNoneFree;
    job.error.reset();
    lane.job = &job;
    lane.candidate = 0;
    StartCandidate(lane, job.first);
  };
  // The value's next candidate, or the lane's next job when the value has none left.
  const auto drop_candidate = [&](Lane& lane) {
    SealJob& job = *lane.job;
    // With a limit of 1 the first drop makes the count 1, so the lane moves on and the result
    // stays the kNoneFree that take_job set.
    if (++lane.candidate >= job.limit) {
      take_job(lane);
      return;
    }
    try {
      StartCandidate(lane, WithRetries([&] { return DrawRandomValues(*job.source); }));
    } catch (const RaisedError& e) {
      job.result = SealJob::Result::kDrawFailed;
      job.error = e;
      take_job(lane);
    }
  };
  int active = 0;
  for (Lane& lane : lanes) {
    take_job(lane);
    active += lane.job != nullptr;
  }
  std::array<Row, kWideLanes> rows;
  std::array<Lane*, kWideLanes> running;
  while (active > 0) {
    std::size_t count = 0;
    for (Lane& lane : lanes) {
      if (lane.job == nullptr) continue;
      // The sealed bytes hold only the first candidate's values, so block 0 is built from the
      // lane's own.
      const Row in = lane.off == 0 ? HeadWords(lane.values)
                                   : LoadBigEndian(lane.job->sealed.data() + lane.off);
      Row& row = rows[count];
      for (int w = 0; w < 4; ++w) row[w] = in[w] ^ lane.chain[w];
      // Idle lanes leave no gap in rows, so running maps row k back to its lane.
      running[count++] = &lane;
    }
    transform.EncryptMany(rows.data(), count);
    active = 0;
    for (std::size_t k = 0; k < count; ++k) {
      Lane& lane = *running[k];
      const Row& row = rows[k];
      if (HoldsZeroByte(WordOf(row))) {
        drop_candidate(lane);
      } else {
        // A dropped candidate's blocks stay in cipher until the next one overwrites them from
        // offset 0.
        StoreBigEndian(row, lane.job->cipher.data() + lane.off);
        lane.chain = row;
        lane.off += 8;
        if (lane.off == lane.job->sealed.size()) {
          lane.job->result = SealJob::Result::kFound;
          take_job(lane);
        }
      }
      active += lane.job != nullptr;
    }
  }
}

}  // namespace vantrel::skipjack
