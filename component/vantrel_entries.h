#pragma once
// The entries of clsVantrel beyond its two designed methods, each on a public object as its own
// member would be: the many-value calls that batches use and the byte-level calls under a
// single-byte code page. Each gives what Encriptar / Desencriptar on the same object gives.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/raised_error.h"
#include "common/types.h"
#include "component/clsVantrel.h"

namespace vantrel {

// One value's result: exactly what Desencriptar / Encriptar on that value alone gives.
struct ValueOutcome {
  Text text;                         // the result when error is empty
  std::optional<RaisedError> error;  // the raised error otherwise
};

class VantrelEntries {
 public:
  // Equivalent to calling Desencriptar(parTexts[i], parKey) for i = 0, 1, ... on this object,
  // except that a failing value does not stop the others.
  static std::vector<ValueOutcome> DesencriptarMany(clsVantrel& object,
                                                    std::span<const Text> parTexts,
                                                    const Text& parKey);
  // Each value's outcome is what Encriptar(parTexts[i], parKey) gives: its errors, and a cipher
  // text that is the first of its own candidates free of U+0000, which opens to it. Under a
  // single-byte code page short values search side by side (clsSkipjack::
  // NullFreeEncryptStringMany), so each value's candidates take their random values in its own
  // order, but which draw goes to which value, and the order of the conversions across values,
  // differ from calls one after the other. A failing value does not stop the others.
  static std::vector<ValueOutcome> EncriptarMany(clsVantrel& object, std::span<const Text> parTexts,
                                                 const Text& parKey);
  // The byte-level twin of EncriptarMany under a single-byte code page: each buffer holds a plain
  // text's bytes, one per character, as the code page converts it, and becomes its cipher text's
  // bytes when errors[i] is none; otherwise errors[i] is the error Encriptar raises for that text
  // and the buffer is left as it came.
  static void EncriptarBytesMany(clsVantrel& object, std::span<ByteBuffer> parBuffers,
                                 const Text& parKey,
                                 std::vector<std::optional<RaisedError>>& errors);
  // The byte-level twin of Desencriptar for one value: parBuffer holds a cipher text's bytes in
  // the ANSI code page and is opened in place to its plain bytes. Raises what Desencriptar raises
  // for that value, except the conversions' errors, and the buffer then stays as it came.
  static void DesencriptarBytes(clsVantrel& object, ByteBuffer& parBuffer, const Text& parKey);
  // The byte-level twin of DesencriptarMany: each buffer holds a cipher text's bytes in the ANSI
  // code page and is opened in place to its plain bytes; errors[i] is the error Desencriptar would
  // raise for that value (the buffer then as it came), or none.
  static void DesencriptarBytesMany(clsVantrel& object, std::span<ByteBuffer> parBuffers,
                                    const Text& parKey,
                                    std::vector<std::optional<RaisedError>>& errors);
  // The same for cipher buffers packed side by side in the caller's storage, each opened in place:
  // plain[i] is where its plain bytes then lie within it when errors[i] is none. A span that fails
  // is left opened, not as it came.
  static void DesencriptarSpansMany(clsVantrel& object,
                                    std::span<const std::span<std::uint8_t>> parBuffers,
                                    const Text& parKey,
                                    std::vector<std::optional<RaisedError>>& errors,
                                    std::vector<std::span<const std::uint8_t>>& plain);

  // The byte-level twin of Encriptar under a single-byte ANSI code page, for a caller that holds
  // the text only as its bytes: parBytes holds what the code page's conversion of the text gives,
  // parUnits the text's length in UTF-16 units (which the bound and the message count). Returns
  // the cipher buffer, the bytes of the cipher text Encriptar returns for that text with the same
  // draws, and raises what Encriptar raises, except the conversions' errors (nothing is
  // converted). parBytes serves as the sealed buffer and holds its plain bytes again on return;
  // reserve SealedCapacity(parBytes.size()) bytes and the call allocates only the search's lanes
  // and the result. Precondition: a single-byte code page (std::logic_error otherwise).
  static ByteBuffer EncriptarBytes(clsVantrel& object, ByteBuffer& parBytes, std::int64_t parUnits,
                                   const Text& parKey);
  // The capacity that EncriptarBytes seals n plain bytes in without a new buffer.
  static std::size_t SealedCapacity(std::size_t n);
};

}  // namespace vantrel
