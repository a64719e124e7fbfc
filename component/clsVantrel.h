#pragma once
// clsVantrel: the one public class. Encriptar seals a text under a key text into a cipher text
// that never holds U+0000; Desencriptar opens it. The key is remembered by the held cipher object.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/raised_error.h"
#include "common/types.h"
#include "platform/services.h"
#include "skipjack/clsSkipjack.h"

namespace vantrel {

class clsVantrel {
 public:
  explicit clsVantrel(platform::Services services = platform::SystemServices());
  // For tests: a fixed bound on the attempts of Encriptar in place of the length-based one.
  clsVantrel(platform::Services services, std::int32_t attempt_limit);

  // Seals parText under parKey (or the remembered key when parKey is empty) into a cipher text
  // free of U+0000. Raises, unchanged, what the cipher object's sealing raises after its twelfth
  // attempt: the conversion's error (0x80070459), the random source's, out-of-range (0x8002000B)
  // for a key text whose conversion is shorter than the key, overflow (0x8002000A) for a text
  // whose sealed length passes 2^31 - 1, out-of-memory (0x8007000E), under a multi-byte code page
  // "Skipjack encryption check failed: ..." (0x80040000); and its own "Encriptar gave up after N
  // attempts: ..." (0x80040000) when every attempt within the bound held U+0000.
  Text Encriptar(const Text& parText, const Text& parKey);
  // Opens a cipher text made by Encriptar. Raises what DecryptString raises, unchanged: "Invalid
  // cipher buffer length in Skipjack decryption: ..." for a length that is not a multiple of 8 or
  // below 16, "Incorrect size descriptor in Skipjack decryption" for a wrong key or a damaged,
  // shortened or lengthened cipher text (both 0x80040000), and the conversion's error.
  Text Desencriptar(const Text& parText, const Text& parKey);

  // The most attempts Encriptar makes for a sealed length of T bytes.
  static std::int32_t MaxAttempts(std::int32_t sealed_length);

 private:
  // The byte-level and many-value entries work on the object's cipher object and bound.
  friend class VantrelEntries;

  // The bound on the attempts for a text of length characters (raises overflow as Encriptar does).
  std::int32_t AttemptsFor(std::int32_t length) const;
  // The error of an Encriptar whose every attempt held U+0000.
  static RaisedError GaveUp(std::int32_t max_attempts, std::int32_t length);

  // Declared as a receiver of the cipher object's events; it handles none.
  SkipjackEvents events_;
  std::int32_t attempt_limit_ = 0;
  platform::Services services_;
  clsSkipjack EncryptSkipJack;
};

}  // namespace vantrel
