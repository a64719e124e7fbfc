#pragma once
// clsSkipjack: the private Skipjack cipher of the library. It seals byte buffers and texts under a
// key text into the cipher-text format that clients store: the sealed buffer (sealed_buffer.h)
// encrypted with Skipjack in CBC mode from an all-zero chaining value, each block's words
// big-endian. Texts travel through the ANSI conversion.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/raised_error.h"
#include "common/types.h"
#include "platform/services.h"

namespace vantrel {

namespace skipjack {
class BlockTransform;
}

// A receiver of the Progress(Percent) event. The default handler does nothing, so a receiver
// that overrides nothing is connected but handles no event.
class SkipjackEvents {
 public:
  virtual ~SkipjackEvents() = default;
  // Percent is passed by reference: a value stored into it is what the closing event tests.
  virtual void Progress(std::int32_t& Percent) { (void)Percent; }
};

// One value's result of the many-value null-free sealings: found (with the cipher text, or for
// bytes the buffer holding the cipher buffer), none free of U+0000 within the bound (neither), or
// the error its own call raises.
struct NullFreeOutcome {
  bool found = false;
  vantrel::Text text;
  std::optional<RaisedError> error;
};

class clsSkipjack {
 public:
  explicit clsSkipjack(platform::Services services = platform::SystemServices());
  // The same cipher over another block transform (not null): the tests' and benchmarks'
  // reference.
  clsSkipjack(platform::Services services, std::unique_ptr<skipjack::BlockTransform> transform);
  // Wipes the key text and the transform's schedule, so no copy of the key outlives the object.
  ~clsSkipjack();
  clsSkipjack(const clsSkipjack&) = delete;
  clsSkipjack& operator=(const clsSkipjack&) = delete;

  // Write-only: sets the key text. Raises "Invalid key given to SkipJack encryption or decryption
  // (Zero Length)" for an empty text once a key was accepted; an equal text returns at once.
  void Key(const Text& New_Value);

  // Opens a cipher buffer in place; on return it holds the plain bytes. A buffer whose length is
  // not a multiple of 8 or below 16 is refused untouched. When the size test fails the buffer is
  // given back as it came.
  void DecryptByte(ByteBuffer& ByteArray, const vantrel::Text& Key);
  // Opens each buffer as DecryptByte with this Key would, one buffer after the other, but with
  // the blocks of different buffers side by side, and raises no Progress event. errors gets one
  // entry per buffer: the error that buffer's call would raise (the buffer then as it came), or
  // none (the buffer then holds its plain bytes).
  void DecryptByteMany(std::span<ByteBuffer> buffers, const vantrel::Text& Key,
                       std::vector<std::optional<RaisedError>>& errors);
  // Opens a cipher text into its plain text.
  vantrel::Text DecryptString(const vantrel::Text& Text, const vantrel::Text& Key);
  // Seals the plain bytes in place; on return the buffer holds the T-byte cipher buffer.
  void EncryptByte(ByteBuffer& ByteArray, const vantrel::Text& Key);
  // Seals a text and checks the result by opening it once; up to 12 attempts.
  vantrel::Text EncryptString(const vantrel::Text& Text, const vantrel::Text& Key);

  // The cipher text that up to max_attempts calls of EncryptString in a row would give, stopping
  // at the first free of U+0000, or no text when every one of them holds it. Raises no Progress
  // event; errors, their order and the key rule are those of the calls.
  std::optional<vantrel::Text> NullFreeEncryptString(const vantrel::Text& Text,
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
  std::optional<ByteBuffer> NullFreeEncryptByte(ByteBuffer& ByteArray, const vantrel::Text& Key,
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
  void NullFreeEncryptStringMany(std::span<const vantrel::Text> Texts, const vantrel::Text& Key,
                                 std::span<const std::int32_t> max_attempts,
                                 std::vector<NullFreeOutcome>& outcomes);
  // The byte-level twin under a single-byte code page: each buffer holds a text's bytes, one per
  // character, as the conversion gives them, and when its outcome is found holds the cipher
  // buffer in their place (its cipher text's characters one for one); otherwise it is left as it
  // came. The conversions of the text's own call are not run: under a single-byte code page they
  // give the same bytes and cannot fail. outcomes[i].text stays empty; a buffer whose
  // max_attempts is 0 or less is skipped, as by NullFreeEncryptStringMany.
  void NullFreeEncryptByteMany(std::span<ByteBuffer> buffers, const vantrel::Text& Key,
                               std::span<const std::int32_t> max_attempts,
                               std::vector<NullFreeOutcome>& outcomes);

  // Connects a receiver of Progress; receivers must outlive their connection. A handler may
  // connect and disconnect receivers: one connected during an event hears the next event, one
  // disconnected before its turn hears nothing more.
  void Connect(SkipjackEvents* receiver);
  void Disconnect(SkipjackEvents* receiver);

 private:
  void ApplyKeyRule(const vantrel::Text& key);
  void RaiseProgress(std::int32_t& percent);

  platform::Services services_;
  vantrel::Text CurrentKey_;
  std::unique_ptr<skipjack::BlockTransform> transform_;
  std::vector<SkipjackEvents*> receivers_;
};

}  // namespace vantrel
