#pragma once
// The search for a sealing whose cipher buffer holds no 0 byte: several candidates encrypted side
// by side in one thread, each dropped at its first 0 byte, since a block's bytes are final once it
// is encrypted.
#include <cstdint>

#include "common/types.h"
#include "skipjack/skipjack_fast.h"

namespace vantrel::skipjack {

// Hands out the two random values of each candidate, in drawing order.
class CandidateDraws {
 public:
  virtual ~CandidateDraws() = default;
  // Draws the pair for the next candidate; false when drawing has failed for good, after which
  // no further candidate is started.
  virtual bool Draw(std::uint32_t& random1, std::uint32_t& random2) = 0;
};

// sealed holds a sealed buffer (T bytes, a multiple of 8, at least 16) whose bytes 0..7 each
// candidate replaces with its random values. Candidates are numbered in drawing order from 0, and
// at most `limit` are started. On success `cipher` holds the cipher buffer of the lowest-numbered
// candidate free of 0 bytes, even where a later one finished first, and the function returns
// true; it returns false when every candidate started held a 0 byte.
bool FindNullFreeSealing(const FoldedKey& key, const ByteBuffer& sealed, std::int32_t limit,
                         CandidateDraws& draws, ByteBuffer& cipher);

}  // namespace vantrel::skipjack
