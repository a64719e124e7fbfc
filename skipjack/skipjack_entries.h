#pragma once
// The entries of clsSkipjack beyond its designed members, each on a cipher object as its own
// member would be: the many-value opening that batches use, and the null-free sealings that
// Encriptar's fast path and the many-value sealings take. Each gives what the designed calls in a
// row would give on that object.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/raised_error.h"
#include "common/types.h"
#include "skipjack/clsSkipjack.h"

namespace vantrel {

// One value's result of the many-value null-free sealings: found (with the cipher text, or for
// bytes the buffer holding the cipher buffer), none free of U+0000 within the bound (neither), or
// the error its own call raises.
struct NullFreeOutcome {
  bool found = false;
  vantrel::Text text;
  std::optional<RaisedError> error;
};

class SkipjackEntries {
 public:
  // Values worked side by side at a time, by these entries and by the many-value calls above
  // them: enough to keep the lanes busy behind a slow one, few enough that their buffers stay in
  // the cache.
  static constexpr std::size_t kGroup = 256;

  // Opens each buffer as DecryptByte with this Key would, one buffer after the other, but with
  // the blocks of different buffers side by side, and raises no Progress event. errors gets one
  // entry per buffer: the error that buffer's call would raise (the buffer then as it came), or
  // none (the buffer then holds its plain bytes).
  static void DecryptByteMany(clsSkipjack& object, std::span<ByteBuffer> buffers,
                              const vantrel::Text& Key,
                              std::vector<std::optional<RaisedError>>& errors);
  // The same for buffers that the caller keeps in storage of its own, packed side by side: each
  // span is opened in place, and plain[i] is where its plain bytes then lie within it. A span whose
  // call would fail is left opened rather than as it came, since the caller has its cipher bytes.
  static void DecryptSpanMany(clsSkipjack& object, std::span<const std::span<std::uint8_t>> buffers,
                              const vantrel::Text& Key,
                              std::vector<std::optional<RaisedError>>& errors,
                              std::vector<std::span<const std::uint8_t>>& plain);

  // The cipher text that up to max_attempts calls of EncryptString in a row would give, stopping
  // at the first free of U+0000, or no text when every one of them holds it. Raises no Progress
  // event; errors, their order and the key rule are those of the calls.
  static std::optional<vantrel::Text> NullFreeEncryptString(clsSkipjack& object,
                                                            const vantrel::Text& Text,
                                                            const vantrel::Text& Key,
                                                            std::int32_t max_attempts);

  // The byte-level twin of NullFreeEncryptString under a single-byte code page, for a text held
  // only as its bytes: ByteArray holds what the code page's conversion of the text gives. Returns
  // the cipher buffer of the cipher text that NullFreeEncryptString would return with the same
  // draws (its characters' bytes), or no buffer when every candidate holds a 0 byte; raises what
  // it raises, except the conversions' errors, since nothing is converted. ByteArray serves as the
  // sealed buffer and holds its plain bytes again on return, however the call ends; given
  // capacity for the sealed length, the call allocates only the search's lanes and the result.
  // Raises no Progress event. Precondition: a single-byte code page (std::logic_error otherwise).
  static std::optional<ByteBuffer> NullFreeEncryptByte(clsSkipjack& object, ByteBuffer& ByteArray,
                                                       const vantrel::Text& Key,
                                                       std::int32_t max_attempts);

  // What NullFreeEncryptString(Texts[i], Key, max_attempts[i]) gives for each text, as calls one
  // after the other would, except that a failing text does not stop the others and that under a
  // single-byte code page texts of up to kManySealBytes sealed bytes search side by side
  // (skipjack::SealMany): each text still gets the first of its own candidates free of U+0000,
  // its candidates drawn from the source in its order, but which draw goes to which text, and the
  // order of the conversions across texts, differ from calls one after the other. Longer texts and
  // multi-byte code pages take NullFreeEncryptString itself. One outcome per text; a text whose
  // max_attempts is 0 or less is skipped, its outcome left empty (not found, no error).
  static constexpr std::size_t kManySealBytes = 512;
  static void NullFreeEncryptStringMany(clsSkipjack& object, std::span<const vantrel::Text> Texts,
                                        const vantrel::Text& Key,
                                        std::span<const std::int32_t> max_attempts,
                                        std::vector<NullFreeOutcome>& outcomes);
  // The byte-level twin under a single-byte code page: each buffer holds a text's bytes, one per
  // character, as the conversion gives them, and when its outcome is found holds the cipher
  // buffer in their place (its cipher text's characters one for one); otherwise it is left as it
  // came. The conversions of the text's own call are not run: under a single-byte code page they
  // give the same bytes and cannot fail. outcomes[i].text stays empty; a buffer whose
  // max_attempts is 0 or less is skipped, as by NullFreeEncryptStringMany.
  static void NullFreeEncryptByteMany(clsSkipjack& object, std::span<ByteBuffer> buffers,
                                      const vantrel::Text& Key,
                                      std::span<const std::int32_t> max_attempts,
                                      std::vector<NullFreeOutcome>& outcomes);

 private:
  // The part both many-value openings share: the key rule, each buffer's length check, and CBC
  // decryption in place of every buffer that passed; one outcome per buffer.
  static void DecryptInPlaceMany(clsSkipjack& object,
                                 std::span<const std::span<std::uint8_t>> buffers,
                                 const vantrel::Text& Key,
                                 std::vector<std::optional<RaisedError>>& errors);
};

}  // namespace vantrel
