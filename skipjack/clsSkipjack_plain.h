#pragma once
// The sealing operations exactly as first written, one block at a time through the working-table
// transform. Not part of the product: the tests hold the fast paths to it byte for byte, and the
// benchmarks time it as the straightforward loop.
#include <cstdint>
#include <vector>

#include "skipjack/clsSkipjack.h"

namespace vantrel::reference {

class PlainSkipjack {
 public:
  explicit PlainSkipjack(platform::Services services = platform::SystemServices());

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

  // Connects a receiver of Progress; receivers must outlive their connection.
  void Connect(SkipjackEvents* receiver);
  void Disconnect(SkipjackEvents* receiver);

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
  std::vector<SkipjackEvents*> receivers_;
};

// Encriptar as the straightforward loop: every attempt a full EncryptString with its check,
// until a cipher text holds no U+0000; raises the bound's error after max_attempts.
vantrel::Text PlainEncriptar(PlainSkipjack& cipher, const vantrel::Text& text,
                             const vantrel::Text& key, std::int32_t max_attempts);

}  // namespace vantrel::reference
