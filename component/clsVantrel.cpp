#include "component/clsVantrel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "common/checked.h"
#include "common/raised_error.h"
#include "common/utf.h"
#include "skipjack/sealed_buffer.h"
#include "skipjack/skipjack_entries.h"

namespace vantrel {
namespace {

// The candidate search drops most attempts within their first few hundred bytes, so 2^20 attempts
// bound it to a few seconds whatever the length, while texts of 2,800 characters (about 61,000
// attempts expected) fail less than once in 10^7 calls. The byte budget keeps the straightforward
// loop, where every attempt seals and checks all T bytes, from running for hours on a very long
// text; it leaves the full 2^20 attempts to every text of up to 4,096 bytes.
constexpr std::int32_t kMostAttempts = 1 << 20;
constexpr std::int64_t kWorkBudgetBytes = std::int64_t{1} << 32;

// An attempt on a sealed length of T characters is accepted with chance (255/256)^T, so
// kMostAttempts attempts all fail with chance about exp(-kMostAttempts (255/256)^T). The message
// names the longest text, in whole hundreds, for which that stays below 10^-7, and the characters
// that halve the chance of an attempt.
const double kLogPerCharacter = std::log(256.0 / 255.0);
const std::int64_t kSureLength =
    static_cast<std::int64_t>(
        (std::log(static_cast<double>(kMostAttempts)) - std::log(std::log(1e7))) /
            kLogPerCharacter -
        skipjack::kHeaderBytes) /
    100 * 100;
const std::int64_t kDoublingLength = static_cast<std::int64_t>(std::log(2.0) / kLogPerCharacter);

// A number with a comma between groups of three digits, as the messages write it.
Text Grouped(std::int64_t value) {
  Text digits = Utf16Number(value);
  for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, u",");
  return digits;
}

// The error of an Encriptar whose every attempt held U+0000.
RaisedError GaveUp(std::int32_t max_attempts, std::int32_t length) {
  return RaisedError(
      error_number::kLibrary,
      u"Encriptar gave up after " + Utf16Number(max_attempts) +
          u" attempts: every cipher text of this " + Utf16Number(length) +
          u"-character text held the character U+0000. The limit is " + Utf16Number(max_attempts) +
          u" attempts per call; texts of up to " + Grouped(kSureLength) +
          u" characters practically always succeed within it, and every " +
          Grouped(kDoublingLength) + u" characters more double the attempts needed.");
}

// Runs one value's call, keeping its error as the value's outcome instead of raising it.
template <typename Call>
ValueOutcome OutcomeOf(Call&& call) {
  ValueOutcome outcome;
  try {
    outcome.text = call();
  } catch (const RaisedError& e) {
    outcome.error = e;
  } catch (const std::bad_alloc&) {
    outcome.error = OutOfMemoryError();
  }
  return outcome;
}

}  // namespace

clsVantrel::clsVantrel(platform::Services services)
    : services_(services), EncryptSkipJack(services) {
  EncryptSkipJack.Connect(&events_);
}

clsVantrel::clsVantrel(platform::Services services, std::int32_t attempt_limit)
    : clsVantrel(services) {
  attempt_limit_ = attempt_limit;
}

std::int32_t clsVantrel::MaxAttempts(std::int32_t sealed_length) {
  const std::int64_t by_budget = kWorkBudgetBytes / std::max<std::int32_t>(sealed_length, 16);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(by_budget, 1, kMostAttempts));
}

std::int32_t clsVantrel::AttemptsFor(std::int32_t length) const {
  return attempt_limit_ > 0 ? attempt_limit_ : MaxAttempts(skipjack::SealedLength(length));
}

Text clsVantrel::Encriptar(const Text& parText, const Text& parKey) {
  const std::int32_t length = CheckedLength(parText.size());
  const std::int32_t max_attempts = AttemptsFor(length);
  std::optional<Text> found =
      SkipjackEntries::NullFreeEncryptString(EncryptSkipJack, parText, parKey, max_attempts);
  if (found) return *std::move(found);
  throw GaveUp(max_attempts, length);
}

ByteBuffer clsVantrel::EncriptarBytes(ByteBuffer& parBytes, std::int64_t parUnits,
                                      const Text& parKey) {
  if (parUnits < 0 || parUnits > std::numeric_limits<std::int32_t>::max()) RaiseOverflow();
  const auto length = static_cast<std::int32_t>(parUnits);
  const std::int32_t max_attempts = AttemptsFor(length);
  std::optional<ByteBuffer> found =
      SkipjackEntries::NullFreeEncryptByte(EncryptSkipJack, parBytes, parKey, max_attempts);
  if (found) return *std::move(found);
  throw GaveUp(max_attempts, length);
}

std::size_t clsVantrel::SealedCapacity(std::size_t n) {
  return skipjack::SealedCapacity(n);
}

Text clsVantrel::Desencriptar(const Text& parText, const Text& parKey) {
  return EncryptSkipJack.DecryptString(parText, parKey);
}

std::vector<ValueOutcome> clsVantrel::DesencriptarMany(std::span<const Text> parTexts,
                                                       const Text& parKey) {
  std::vector<ValueOutcome> outcomes(parTexts.size());
  // Enough values at a time to keep the lanes full, few enough that their bytes stay in the cache.
  constexpr std::size_t kChunk = 256;
  std::vector<ByteBuffer> buffers;
  std::vector<std::size_t> taken;
  std::vector<std::optional<RaisedError>> errors;
  buffers.reserve(kChunk);
  taken.reserve(kChunk);
  for (std::size_t first = 0; first < parTexts.size(); first += kChunk) {
    const std::size_t end = std::min(parTexts.size(), first + kChunk);
    buffers.clear();
    taken.clear();
    for (std::size_t i = first; i < end; ++i) {
      outcomes[i] = OutcomeOf([&] {
        buffers.push_back(services_.ansi->ToBytes(parTexts[i]));
        taken.push_back(i);
        return Text();
      });
    }
    const ValueOutcome opened = OutcomeOf([&] {
      DesencriptarBytesMany(buffers, parKey, errors);
      return Text();
    });
    for (std::size_t k = 0; k < taken.size(); ++k) {
      ValueOutcome& outcome = outcomes[taken[k]];
      if (opened.error || errors[k]) {
        outcome.error = opened.error ? opened.error : errors[k];
        continue;
      }
      outcome = OutcomeOf([&] { return services_.ansi->ToText(buffers[k]); });
    }
  }
  return outcomes;
}

void clsVantrel::DesencriptarBytesMany(std::span<ByteBuffer> parBuffers, const Text& parKey,
                                       std::vector<std::optional<RaisedError>>& errors) {
  SkipjackEntries::DecryptByteMany(EncryptSkipJack, parBuffers, parKey, errors);
}

std::vector<ValueOutcome> clsVantrel::EncriptarMany(std::span<const Text> parTexts,
                                                    const Text& parKey) {
  std::vector<ValueOutcome> outcomes(parTexts.size());
  // Every value goes on in its place; one that fails its length check takes no attempt, so the
  // cipher object skips it.
  std::vector<std::int32_t> attempts;
  std::vector<NullFreeOutcome> sealed;
  const ValueOutcome run = OutcomeOf([&] {
    attempts.assign(parTexts.size(), 0);
    for (std::size_t i = 0; i < parTexts.size(); ++i) {
      outcomes[i] = OutcomeOf([&] {
        attempts[i] = AttemptsFor(CheckedLength(parTexts[i].size()));
        return Text();
      });
    }
    SkipjackEntries::NullFreeEncryptStringMany(EncryptSkipJack, parTexts, parKey, attempts, sealed);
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
      outcome.error = GaveUp(attempts[i], static_cast<std::int32_t>(parTexts[i].size()));
    }
  }
  return outcomes;
}

void clsVantrel::EncriptarBytesMany(std::span<ByteBuffer> parBuffers, const Text& parKey,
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
      try {
        attempts[i] = AttemptsFor(CheckedLength(parBuffers[i].size()));
      } catch (const RaisedError& e) {
        errors[i] = e;
      }
    }
    SkipjackEntries::NullFreeEncryptByteMany(EncryptSkipJack, parBuffers, parKey, attempts, sealed);
  } catch (const std::bad_alloc&) {
    failure = OutOfMemoryError();
  }
  for (std::size_t i = 0; i < parBuffers.size(); ++i) {
    if (errors[i]) continue;
    if (failure) {
      errors[i] = failure;
    } else if (sealed[i].error) {
      errors[i] = std::move(sealed[i].error);
    } else if (!sealed[i].found) {
      errors[i] = GaveUp(attempts[i], static_cast<std::int32_t>(parBuffers[i].size()));
    }
  }
}

}  // namespace vantrel
