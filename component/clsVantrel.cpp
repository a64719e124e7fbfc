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
  // Built front to back: inserting into the text trips a false -Wrestrict of GCC 12 under LTO.
  const Text digits = Utf16Number(value);
  Text out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += u',';
    out += digits[i];
  }
  return out;
}

}  // namespace

// The error of an Encriptar whose every attempt held U+0000.
RaisedError clsVantrel::GaveUp(std::int32_t max_attempts, std::int32_t length) {
  return RaisedError(
      error_number::kLibrary,
      u"Encriptar gave up after " + Utf16Number(max_attempts) +
          u" attempts: every cipher text of this " + Utf16Number(length) +
          u"-character text held the character U+0000. The limit is " + Utf16Number(max_attempts) +
          u" attempts per call; texts of up to " + Grouped(kSureLength) +
          u" characters practically always succeed within it, and every " +
          Grouped(kDoublingLength) + u" characters more double the attempts needed.");
}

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

Text clsVantrel::Desencriptar(const Text& parText, const Text& parKey) {
  return EncryptSkipJack.DecryptString(parText, parKey);
}

}  // namespace vantrel
