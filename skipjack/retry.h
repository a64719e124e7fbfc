#pragma once
// The retry rule of EncryptString: a failing attempt is tried again while the attempt counter is
// at most kProtectedAttempts - 1, so attempts 1..11 absorb a failure and the 12th passes it on.
#include <cstdint>
#include <new>

#include "common/checked.h"
#include "common/raised_error.h"

namespace vantrel::skipjack {

inline constexpr std::int16_t kProtectedAttempts = 11;

// Runs attempt() until it returns, under the retry rule. Only a raised error or a failed
// allocation counts as a failure; the last one reaches the caller, an allocation failure as the
// out-of-memory error.
template <class Attempt>
auto WithRetries(Attempt&& attempt) -> decltype(attempt()) {
  for (std::int16_t failed_attempts = 0;; failed_attempts = CheckedIncrement(failed_attempts)) {
    const bool protection = failed_attempts < kProtectedAttempts;
    try {
      return attempt();
    } catch (const RaisedError&) {
      if (!protection) throw;
    } catch (const std::bad_alloc&) {
      if (!protection) RaiseOutOfMemory();
    }
  }
}

}  // namespace vantrel::skipjack
