/*
 * Seals and opens values with the Skipjack cipher of a clsVantrel object; the single-value calls
 * raise a failure, while the many-value calls keep it beside the value it belongs to. Sealing
 * first asks the object for an attempt bound based on the value's length, then has SkipjackEntries
 * search within that bound for a null-free result. Opening texts goes through ANSI bytes that are
 * decrypted in place and converted back. Outcomes are matched to inputs by index, so the parallel
 * vectors in each method must stay in step.
 */
#include "component/vantrel_entries.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "common/checked.h"
#include "common/raised_error.h"
#include "skipjack/sealed_buffer.h"
#include "skipjack/skipjack_entries.h"

namespace vantrel {
namespace {

// Runs one value's call, keeping its error as the value's outcome instead of raising it.
template <typename Call>
ValueOutcome OutcomeOf(Call&& call) {
  ValueOutcome outcome;
  // The assignment happens only once call() has returned, so text stays empty when the call
  // raises.
  outcome.error = ErrorOf([&] { outcome.text = call(); });
  return outcome;
}

}  // namespace

ByteBuffer VantrelEntries::EncriptarBytes(clsVantrel& object, ByteBuffer& parBytes,
                                          std::int64_t parUnits, const Text& parKey) {
  // Must come before the narrowing cast: 2147483648 units would no longer fit the 32-bit length,
  // so they raise Overflow here.
  if (parUnits < 0 || parUnits > std::numeric_limits<std::int32_t>::max()) RaiseOverflow();
  const auto length = static_cast<std::int32_t>(parUnits);
  // The bound follows the text's UTF-16 length, not parBytes.size(), and the same length goes into
  // the error when no attempt succeeds.
  const std::int32_t max_attempts = object.AttemptsFor(length);
  std::optional<ByteBuffer> found =
      SkipjackEntries::NullFreeEncryptByte(object.EncryptSkipJack, parBytes, parKey, max_attempts);
  if (found) return *std::move(found);
  throw clsVantrel::GaveUp(max_attempts, length);
}

std::size_t VantrelEntries::SealedCapacity(std::size_t n) {
  return skipjack::SealedCapacity(n);
}

std::vector<ValueOutcome> VantrelEntries::DesencriptarMany(clsVantrel& object,
                                                           std::span<const Text> parTexts,
                                                           const Text& parKey) {
  std::vector<ValueOutcome> outcomes(parTexts.size());
  constexpr std::size_t kChunk = SkipjackEntries::kGroup;
  std::vector<ByteBuffer> buffers;
  // taken[k] is the index in parTexts that buffers[k] came from. If the second of three texts
  // fails its conversion, taken is {0, 2} and buffers[1] belongs to value 2.
  std::vector<std::size_t> taken;
  std::vector<std::optional<RaisedError>> errors;
  // A chunk never holds more than kChunk entries, so neither push_back below has to grow its
  // vector and the two cannot fall out of step between them.
  buffers.reserve(kChunk);
  taken.reserve(kChunk);
  for (std::size_t first = 0; first < parTexts.size(); first += kChunk) {
    const std::size_t end = std::min(parTexts.size(), first + kChunk);
    buffers.clear();
    taken.clear();
    for (std::size_t i = first; i < end; ++i) {
      outcomes[i] = OutcomeOf([&] {
        buffers.push_back(object.services_.ansi->ToBytes(parTexts[i]));
        taken.push_back(i);
        return Text();
      });
    }
    // An error raised by the call as a whole is caught here and later given to each value taken in
    // this chunk; the following chunks still run.
    const ValueOutcome opened = OutcomeOf([&] {
      DesencriptarBytesMany(object, buffers, parKey, errors);
      return Text();
    });
    for (std::size_t k = 0; k < taken.size(); ++k) {
      ValueOutcome& outcome = outcomes[taken[k]];
      // opened.error is tested first because errors may not have an entry per buffer when the call
      // itself raised. Values whose conversion failed are not in taken, so their own error stays.
      if (opened.error || errors[k]) {
        outcome.error = opened.error ? opened.error : errors[k];
        continue;
      }
      outcome = OutcomeOf([&] { return object.services_.ansi->ToText(buffers[k]); });
    }
  }
  return outcomes;
}

void VantrelEntries::DesencriptarBytes(clsVantrel& object, ByteBuffer& parBuffer,
                                       const Text& parKey) {
  // Through the many-value opening of one buffer: the same result as DecryptByte, on the lanes and
  // vector kernels that the designed call, with its Progress events, does not take.
  std::vector<ByteBuffer> one(1);
  one[0].swap(parBuffer);
  std::vector<std::optional<RaisedError>> errors;
  SkipjackEntries::DecryptByteMany(object.EncryptSkipJack, one, parKey, errors);
  // Swapped back before the throw, so the caller has its buffer again when the value is refused.
  parBuffer.swap(one[0]);
  if (errors[0]) throw *errors[0];
}

void VantrelEntries::DesencriptarBytesMany(clsVantrel& object, std::span<ByteBuffer> parBuffers,
                                           const Text& parKey,
                                           std::vector<std::optional<RaisedError>>& errors) {
  SkipjackEntries::DecryptByteMany(object.EncryptSkipJack, parBuffers, parKey, errors);
}

void VantrelEntries::DesencriptarSpansMany(clsVantrel& object,
                                           std::span<const std::span<std::uint8_t>> parBuffers,
                                           const Text& parKey,
                                           std::vector<std::optional<RaisedError>>& errors,
                                           std::vector<std::span<const std::uint8_t>>& plain) {
  SkipjackEntries::DecryptSpanMany(object.EncryptSkipJack, parBuffers, parKey, errors, plain);
}

std::vector<ValueOutcome> VantrelEntries::EncriptarMany(clsVantrel& object,
                                                        std::span<const Text> parTexts,
                                                        const Text& parKey) {
  std::vector<ValueOutcome> outcomes(parTexts.size());
  // Every value goes on in its place; one that fails its length check takes no attempt, so the
  // cipher object skips it.
  std::vector<std::int32_t> attempts;
  std::vector<NullFreeOutcome> sealed;
  // Covers the set-up and the search together; an error from either reaches the values that have
  // none of their own.
  const ValueOutcome run = OutcomeOf([&] {
    attempts.assign(parTexts.size(), 0);
    for (std::size_t i = 0; i < parTexts.size(); ++i) {
      outcomes[i] = OutcomeOf([&] {
        attempts[i] = object.AttemptsFor(CheckedLength(parTexts[i].size()));
        return Text();
      });
    }
    SkipjackEntries::NullFreeEncryptStringMany(object.EncryptSkipJack, parTexts, parKey, attempts,
                                               sealed);
    return Text();
  });
  for (std::size_t i = 0; i < parTexts.size(); ++i) {
    ValueOutcome& outcome = outcomes[i];
    if (outcome.error) continue;
    if (run.error) {
      outcome.error = run.error;
    } else if (sealed[i].error) {
      outcome.error = std::move(sealed[i].error);
    } else if (sealed[i].found) {
      outcome.text = std::move(sealed[i].text);
    } else {
      // Neither an error nor a result means the attempts ran out. The cast is in range because
      // CheckedLength accepted this size earlier.
      outcome.error =
          clsVantrel::GaveUp(attempts[i], static_cast<std::int32_t>(parTexts[i].size()));
    }
  }
  return outcomes;
}

void VantrelEntries::EncriptarBytesMany(clsVantrel& object, std::span<ByteBuffer> parBuffers,
                                        const Text& parKey,
                                        std::vector<std::optional<RaisedError>>& errors) {
  errors.assign(parBuffers.size(), std::nullopt);
  std::vector<std::int32_t> attempts;
  std::vector<NullFreeOutcome> sealed;
  std::optional<RaisedError> failure;
  try {
    // Every buffer goes on in its place; one that fails its length check takes no attempt, so
    // the cipher object skips it and leaves it as it came.
    attempts.assign(parBuffers.size(), 0);
    for (std::size_t i = 0; i < parBuffers.size(); ++i) {
      errors[i] =
          ErrorOf([&] { attempts[i] = object.AttemptsFor(CheckedLength(parBuffers[i].size())); });
    }
    SkipjackEntries::NullFreeEncryptByteMany(object.EncryptSkipJack, parBuffers, parKey, attempts,
                                             sealed);
  } catch (const std::bad_alloc&) {
    // Only an allocation failure is turned into errors for the buffers; other exceptions that get
    // past ErrorOf leave the method.
    failure = OutOfMemoryError();
  }
  for (std::size_t i = 0; i < parBuffers.size(); ++i) {
    // A buffer's own length error wins over the shared failure, and sealed is read only when there
    // was no such failure, as it may otherwise lack entries.
    if (errors[i]) continue;
    if (failure) {
      errors[i] = failure;
    } else if (sealed[i].error) {
      errors[i] = std::move(sealed[i].error);
    } else if (!sealed[i].found) {
      errors[i] = clsVantrel::GaveUp(attempts[i], static_cast<std::int32_t>(parBuffers[i].size()));
    }
  }
}

}  // namespace vantrel
