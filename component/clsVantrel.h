#pragma once
// clsVantrel: the one public class. Encriptar seals a text under a key text into a cipher text
// that never holds U+0000; Desencriptar opens it. The key is remembered by the held cipher object.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/raised_error.h"
#include "common/types.h"
#include "platform/services.h"
#include "skipjack/clsSkipjack.h"

namespace vantrel {

// One value's result: exactly what Desencriptar / Encriptar on that value alone gives.
struct ValueOutcome {
  Text text;                         // the result when error is empty
  std::optional<RaisedError> error;  // the raised error otherwise
};

class clsVantrel {
 public:
  explicit clsVantrel(platform::Services services = platform::SystemServices());
  // For tests: a fixed bound on the attempts of Encriptar in place of the length-based one.
  clsVantrel(platform::Services services, std::int32_t attempt_limit);

  // Raises a RaisedError on failure; see the README for the numbers.
  Text Encriptar(const Text& parText, const Text& parKey);
  Text Desencriptar(const Text& parText, const Text& parKey);

  // Equivalent to calling Desencriptar(parTexts[i], parKey) for i = 0, 1, ... on this object,
  // except that a failing value does not stop the others.
  std::vector<ValueOutcome> DesencriptarMany(std::span<const Text> parTexts, const Text& parKey);
  std::vector<ValueOutcome> EncriptarMany(std::span<const Text> parTexts, const Text& parKey);

  // The most attempts Encriptar makes for a sealed length of T bytes.
  static std::int32_t MaxAttempts(std::int32_t sealed_length);

 private:
  // Declared as a receiver of the cipher object's events; it handles none.
  SkipjackEvents events_;
  std::int32_t attempt_limit_ = 0;
  clsSkipjack EncryptSkipJack;
};

}  // namespace vantrel
