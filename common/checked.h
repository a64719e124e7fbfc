#pragma once
// Lengths, offsets and counters are signed 32-bit (16-bit for attempt counters); arithmetic that
// would leave the range raises an overflow error instead of wrapping.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "common/raised_error.h"

namespace vantrel {

inline std::int32_t CheckedAdd(std::int32_t a, std::int32_t b) {
  std::int32_t r;
  if (__builtin_add_overflow(a, b, &r)) RaiseOverflow();
  return r;
}

inline std::int16_t CheckedIncrement(std::int16_t a) {
  std::int16_t r;
  if (__builtin_add_overflow(a, std::int16_t{1}, &r)) RaiseOverflow();
  return r;
}

// The length of a container as a signed 32-bit integer.
inline std::int32_t CheckedLength(std::size_t size) {
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) RaiseOverflow();
  return static_cast<std::int32_t>(size);
}

}  // namespace vantrel
