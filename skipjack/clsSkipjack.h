#pragma once
// clsSkipjack: the private Skipjack cipher of the library. It seals byte buffers and texts under a
// key text into the cipher-text format that clients store:
//
//   offset 0  4 bytes  random value 1 (below 2^31, little-endian)
//   offset 4  4 bytes  random value 2
//   offset 8  4 bytes  plain length n (signed, little-endian)
//   offset 12 n bytes  the plain bytes
//   then 0..7 zero bytes up to T, the smallest multiple of 8 that is at least n + 12,
//
// encrypted with Skipjack in CBC mode from an all-zero chaining value, each block's words
// big-endian. Texts travel through the ANSI conversion.
#include <cstdint>
#include <optional>
#include <vector>

#include "common/types.h"
#include "platform/services.h"
#include "skipjack/skipjack_block.h"
#include "skipjack/skipjack_fast.h"

namespace vantrel {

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
  // Wipes the key text, its schedule and tables, so no copy of the key outlives the object.
  ~clsSkipjack();
  clsSkipjack(const clsSkipjack&) = delete;
  clsSkipjack& operator=(const clsSkipjack&) = delete;

  // Write-only: sets the key text. Raises "Invalid key given to SkipJack encryption or decryption
  // (Zero Length)" for an empty text once a key was accepted; an equal text returns at once.
  void Key(const Text& New_Value);

  // Opens a cipher buffer in place; on return it holds the plain bytes. A buffer whose length is
  // not a multiple of 8 or below 16 is refused untouched.
  void DecryptByte(ByteBuffer& ByteArray, const vantrel::Text& Key);
  // Opens a cipher text into its plain text.
  vantrel::Text DecryptString(const vantrel::Text& Text, const vantrel::Text& Key);
  // Seals the plain bytes in place; on return the buffer holds the T-byte cipher buffer.
  void EncryptByte(ByteBuffer& ByteArray, const vantrel::Text& Key);
  // Seals a text and checks the result by opening it once; up to 12 attempts.
  vantrel::Text EncryptString(const vantrel::Text& Text, const vantrel::Text& Key);

  // For an owner whose Progress receivers handle nothing (clsVantrel), under a single-byte code
  // page: the cipher text that up to max_candidates calls of EncryptString in a row would give,
  // stopping at the first free of U+0000, or no text when all of them hold it. Each candidate
  // draws its two random values in turn, exactly as those calls would, but is dropped at its first
  // 0 byte, several are encrypted side by side, and only the one accepted is checked by opening
  // it. Raises no Progress event. Errors, their order and the key rule are those of the calls.
  std::optional<vantrel::Text> FirstNullFreeEncryptString(const vantrel::Text& Text,
                                                          const vantrel::Text& Key,
                                                          std::int32_t max_candidates);

  // Connects a receiver of Progress; receivers must outlive their connection.
  void Connect(SkipjackEvents* receiver);
  void Disconnect(SkipjackEvents* receiver);

  const platform::Services& Services() const { return services_; }

 private:
  void ApplyKeyRule(const vantrel::Text& key);
  void RaiseProgress(std::int32_t& percent);
  void ProgressStep(std::int32_t off, std::int32_t total, std::int32_t& percent,
                    std::int32_t& threshold);
  void ClosingEvent(std::int32_t percent);
  // Turns an opened sealed buffer back into the cipher buffer it came from.
  void RestoreCipherBuffer(ByteBuffer& sealed) const noexcept;

  platform::Services services_;
  vantrel::Text CurrentKey_;
  skipjack::KeySchedule KeySchedule_{};
  skipjack::FTable FTable_;
  // KeySchedule_ folded into the F-table; rebuilt only together with KeySchedule_.
  skipjack::FoldedKey Folded_;
  std::vector<SkipjackEvents*> receivers_;
};

// The sealed length T for n plain bytes; raises an overflow error when T would not fit.
std::int32_t SealedLength(std::int32_t n);

}  // namespace vantrel
