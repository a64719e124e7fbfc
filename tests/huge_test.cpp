// The longest cipher buffer, 2^31 - 8 bytes: sealed and opened whole, about 2 GiB of memory and a
// minute or two. Opt-in (CTest label "huge"): ctest --preset native-huge.
#include <gtest/gtest.h>

#include <cstdint>

#include "skipjack/clsSkipjack.h"
#include "skipjack/sealed_buffer.h"

namespace vantrel {
namespace {

std::uint8_t PatternByte(std::size_t i) {
  return static_cast<std::uint8_t>(i * 7 ^ i >> 13);
}

// Its last decryption steps are where a lane group once ran 40 bytes past the end: the bytes
// behind the buffer, inside the storage it already has, must stay as they were.
TEST(Huge, LongestCipherBufferSealsAndOpens) {
  constexpr std::int32_t kPlain = 0x7FFFFFFF - 26;  // 2^31 - 27 bytes
  const std::int32_t total = skipjack::SealedLength(kPlain);
  ASSERT_EQ(total, 0x7FFFFFF8);
  constexpr std::size_t kBehind = 64;
  ByteBuffer buffer;
  // Sealing grows the buffer without a copy, and shrinking leaves the bytes behind it in place.
  buffer.resize(static_cast<std::size_t>(total) + kBehind, 0xA5);
  buffer.resize(static_cast<std::size_t>(kPlain));
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = PatternByte(i);
  const std::uint8_t* behind = buffer.data() + total;
  clsSkipjack cipher;
  cipher.EncryptByte(buffer, u"a key for the longest buffer");
  ASSERT_EQ(buffer.size(), static_cast<std::size_t>(total));
  cipher.DecryptByte(buffer, u"");
  ASSERT_EQ(buffer.size(), static_cast<std::size_t>(kPlain));
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < buffer.size(); ++i) wrong += buffer[i] != PatternByte(i);
  EXPECT_EQ(wrong, 0u);
  ASSERT_GE(buffer.capacity(), static_cast<std::size_t>(total) + kBehind);
  for (std::size_t i = 0; i < kBehind; ++i) ASSERT_EQ(behind[i], 0xA5) << "byte " << i << " behind";
}

}  // namespace
}  // namespace vantrel
