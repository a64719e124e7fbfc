#include "component/clsVantrel.h"

#include <algorithm>

#include "common/checked.h"
#include "common/raised_error.h"
#include "common/utf.h"

namespace vantrel {
namespace {

// Each attempt seals and checks T bytes; the budget bounds that work per call, so a text too
// long to come out free of U+0000 fails within seconds instead of running for hours.
constexpr std::int32_t kWorkBudgetBytes = 1 << 27;

}  // namespace

clsVantrel::clsVantrel(platform::Services services) : EncryptSkipJack(services) {
  EncryptSkipJack.Connect(&events_);
}

clsVantrel::clsVantrel(platform::Services services, std::int32_t attempt_limit)
    : clsVantrel(services) {
  attempt_limit_ = attempt_limit;
}

std::int32_t clsVantrel::MaxAttempts(std::int32_t sealed_length) {
  return std::max<std::int32_t>(1, kWorkBudgetBytes / std::max<std::int32_t>(sealed_length, 16));
}

Text clsVantrel::Encriptar(const Text& parText, const Text& parKey) {
  const std::int32_t length = CheckedLength(parText.size());
  const std::int32_t max_attempts =
      attempt_limit_ > 0 ? attempt_limit_ : MaxAttempts(SealedLength(length));
  for (std::int32_t attempt = 0; attempt < max_attempts; ++attempt) {
    Text candidate = EncryptSkipJack.EncryptString(parText, parKey);
    if (candidate.find(u'\0') == Text::npos) return candidate;
  }
  RaiseLibraryError(u"Encriptar gave up after " + Utf16Number(max_attempts) +
                    u" attempts: every cipher text of this " + Utf16Number(length) +
                    u"-character text held the character U+0000. Texts of up to 2,048 "
                    u"characters practically always succeed; longer texts need exponentially "
                    u"more attempts.");
}

Text clsVantrel::Desencriptar(const Text& parText, const Text& parKey) {
  return EncryptSkipJack.DecryptString(parText, parKey);
}

}  // namespace vantrel
