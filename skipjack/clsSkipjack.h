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
  // Opens a cipher text into its plain text.
  vantrel::Text DecryptString(const vantrel::Text& Text, const vantrel::Text& Key);
  // Seals the plain bytes in place; on return the buffer holds the T-byte cipher buffer.
  void EncryptByte(ByteBuffer& ByteArray, const vantrel::Text& Key);
  // Seals a text and checks the result by opening it once; up to 12 attempts.
  vantrel::Text EncryptString(const vantrel::Text& Text, const vantrel::Text& Key);

  // Connects a receiver of Progress; receivers must outlive their connection. A handler may
  // connect and disconnect receivers: one connected during an event hears the next event, one
  // disconnected before its turn hears nothing more.
  void Connect(SkipjackEvents* receiver);
  void Disconnect(SkipjackEvents* receiver);

 private:
  // The byte-level and many-value entries work on the object's key, services and transform.
  friend class SkipjackEntries;

  void ApplyKeyRule(const vantrel::Text& key);
  void RaiseProgress(std::int32_t& percent);

  platform::Services services_;
  vantrel::Text CurrentKey_;
  std::unique_ptr<skipjack::BlockTransform> transform_;
  std::vector<SkipjackEvents*> receivers_;
};

}  // namespace vantrel
