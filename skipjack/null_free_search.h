#pragma once
// The search for a sealing whose cipher buffer holds no 0 byte: up to kWidestLanes candidates
// encrypted side by side in one thread, each straight from the shared sealed bytes and dropped at
// its first 0 byte, since a block's bytes are final once it is encrypted. A rejected candidate
// costs only its blocks up to that byte; a lane whose candidate is dropped takes the next one at
// once, so the lanes stay full until no candidate is left to start.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/types.h"
#include "platform/random.h"
#include "skipjack/sealed_buffer.h"
#include "skipjack/skipjack_block.h"

namespace vantrel::skipjack {

// sealed holds the first candidate's sealed buffer (T bytes, a multiple of 8, at least 16), laid
// out with the random values `first`; every later candidate is that buffer with values of its own,
// drawn from source in turn as its own sealing would draw them: re-seeded, under the retry rule.
// At most `limit` candidates are started. Returns the cipher buffer of the lowest-numbered
// candidate free of 0 bytes, even where a later one finished first, or no buffer when every
// candidate started held one. A draw that fails for good ends the search; its error is raised only
// when no earlier candidate was free of 0 bytes, since only then would its sealing have run.
//
// Besides sealed and the result it holds lane_bytes per lane running (at most kWidestLanes of them)
// and a few dozen bytes of lane state per lane: each lane keeps its candidate's cipher bytes up to
// that many, and an accepted candidate longer than that (which almost never comes free of 0 bytes)
// is encrypted once more from sealed.
//
// At most `lanes` candidates run at once (1..kWidestLanes, more counts as kWidestLanes; 0 picks by
// the length: about as many as the attempts a sealing of this length needs on average, up to
// kLanes, so a short text, which the first candidate nearly always passes, is not encrypted many
// times over; kWideLanes from about 1,000 characters where a vector kernel runs, and on the
// AVX-512 kernel 64 or 128 once that many attempts are expected). Each round costs one
// EncryptMany call over the running lanes' blocks (EncryptRow for one alone) and a few operations
// per block. The result never depends on lanes or lane_bytes. Not constant-time.
inline constexpr std::size_t kLaneBytes = 4096;
std::optional<ByteBuffer> FindNullFreeSealing(const BlockTransform& transform,
                                              const ByteBuffer& sealed, RandomValues first,
                                              platform::UniformSource& source, std::int32_t limit,
                                              std::size_t lane_bytes = kLaneBytes, int lanes = 0);

}  // namespace vantrel::skipjack
