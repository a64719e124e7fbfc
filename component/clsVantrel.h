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

  // Equivalent to calling Desencriptar(parTexts[i], parKey) for i = 0, 1, ... on this object,
  // except that a failing value does not stop the others.
  std::vector<ValueOutcome> DesencriptarMany(std::span<const Text> parTexts, const Text& parKey);
  // Each value's outcome is what Encriptar(parTexts[i], parKey) gives: its errors, and a cipher
  // text that is the first of its own candidates free of U+0000, which opens to it. Under a
  // single-byte code page short values search side by side (clsSkipjack::
  // NullFreeEncryptStringMany), so each value's candidates take their random values in its own
  // order, but which draw goes to which value, and the order of the conversions across values,
  // differ from calls one after the other. A failing value does not stop the others.
  std::vector<ValueOutcome> EncriptarMany(std::span<const Text> parTexts, const Text& parKey);
  // The byte-level twin of EncriptarMany under a single-byte code page: each buffer holds a plain
  // text's bytes, one per character, as the code page converts it, and becomes its cipher text's
  // bytes when errors[i] is none; otherwise errors[i] is the error Encriptar raises for that text
  // and the buffer is left as it came.
  void EncriptarBytesMany(std::span<ByteBuffer> parBuffers, const Text& parKey,
                          std::vector<std::optional<RaisedError>>& errors);
  // The byte-level twin of DesencriptarMany: each buffer holds a cipher text's bytes in the ANSI
  // code page and is opened in place to its plain bytes; errors[i] is the error Desencriptar would
  // raise for that value (the buffer then as it came), or none.
  void DesencriptarBytesMany(std::span<ByteBuffer> parBuffers, const Text& parKey,
                             std::vector<std::optional<RaisedError>>& errors);

  // The byte-level twin of Encriptar under a single-byte ANSI code page, for a caller that holds
  // the text only as its bytes: parBytes holds what the code page's conversion of the text gives,
  // parUnits the text's length in UTF-16 units (which the bound and the message count). Returns
  // the cipher buffer, the bytes of the cipher text Encriptar returns for that text with the same
  // draws, and raises what Encriptar raises, except the conversions' errors (nothing is
  // converted). parBytes serves as the sealed buffer and holds its plain bytes again on return;
  // reserve SealedCapacity(parBytes.size()) bytes and the call allocates only the search's lanes
  // and the result. Precondition: a single-byte code page (std::logic_error otherwise).
  ByteBuffer EncriptarBytes(ByteBuffer& parBytes, std::int64_t parUnits, const Text& parKey);
  // The capacity that EncriptarBytes seals n plain bytes in without a new buffer.
  static std::size_t SealedCapacity(std::size_t n);

  // The most attempts Encriptar makes for a sealed length of T bytes.
  static std::int32_t MaxAttempts(std::int32_t sealed_length);

 private:
  // The bound on the attempts for a text of length characters (raises overflow as Encriptar does).
  std::int32_t AttemptsFor(std::int32_t length) const;

  // Declared as a receiver of the cipher object's events; it handles none.
  SkipjackEvents events_;
  std::int32_t attempt_limit_ = 0;
  platform::Services services_;
  clsSkipjack EncryptSkipJack;
};

}  // namespace vantrel
