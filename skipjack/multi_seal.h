#pragma once
// The null-free search for many independent values at once. Each value runs one candidate at a
// time, block after block, dropped at its first 0 byte as FindNullFreeSealing drops it; the
// transform's lanes take their blocks across values, so a short value, whose chain alone cannot
// fill them and whose first candidate nearly always passes, costs what a block of a wide kernel
// costs. A lane whose value is done takes the next value at once.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/raised_error.h"
#include "platform/random.h"
#include "skipjack/sealed_buffer.h"
#include "skipjack/skipjack_block.h"

namespace vantrel::skipjack {

// One value's search. The caller fills the first five members; SealMany sets result and error.
struct SealJob {
  // The value's sealed buffer (T bytes, a multiple of 8, at least 16), laid out with `first`.
  std::span<const std::uint8_t> sealed;
  RandomValues first;
  // Where each later candidate's values come from, drawn as its own sealing would draw them:
  // re-seeded, under the retry rule. Jobs may share one source.
  platform::UniformSource* source = nullptr;
  // At most this many candidates are started (at least 1).
  std::int32_t limit = 1;
  // T bytes: the accepted candidate's cipher buffer when result is kFound, scratch otherwise.
  std::span<std::uint8_t> cipher;

  enum class Result { kFound, kNoneFree, kDrawFailed };
  Result result = Result::kNoneFree;
  // kDrawFailed: what the draw raised. A draw is made only when every earlier candidate of the
  // value held a 0 byte, so its error is what the value's own search would raise.
  std::optional<RaisedError> error;
};

// Runs every job's search. A job's result is that of FindNullFreeSealing on its own (the first
// candidate in its draw order whose cipher buffer holds no 0 byte, or none within its limit), and
// its candidates take their values from its source in that order. When jobs share a source, which
// job takes which draw depends on how their candidates interleave: jobs start in order, kWideLanes
// at a time, and a lane that finishes or drops a candidate draws or starts the next at once, so a
// job's draws are not the source's consecutive ones. Costs about one block of the transform's
// EncryptMany per block encrypted; allocates nothing. Not constant-time (the transform is not).
void SealMany(const BlockTransform& transform, std::span<SealJob> jobs) noexcept;

}  // namespace vantrel::skipjack
