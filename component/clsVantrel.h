#pragma once
// clsVantrel: the one public class. Encriptar seals a text under a key text into a cipher text
// that never holds U+0000; Desencriptar opens it. The key is remembered by the held cipher object.
#include <cstdint>

#include "common/types.h"
#include "platform/services.h"
#include "skipjack/clsSkipjack.h"

namespace vantrel {

class clsVantrel {
 public:
  explicit clsVantrel(platform::Services services = platform::SystemServices());

  // Raises a RaisedError on failure; see the README for the numbers.
  Text Encriptar(const Text& parText, const Text& parKey);
  Text Desencriptar(const Text& parText, const Text& parKey);

  // The most attempts Encriptar makes for a sealed length of T bytes.
  static std::int32_t MaxAttempts(std::int32_t sealed_length);

 private:
  // Declared as a receiver of the cipher object's events; it handles none.
  SkipjackEvents events_;
  clsSkipjack EncryptSkipJack;
};

}  // namespace vantrel
