/*
 * Builds and takes apart the buffer that gets encrypted. LayOut turns plain bytes into header,
 * data and fill in place; PlainLength tests the length field of an opened buffer, and
 * TakePlainBytes relies on that test when it removes header and fill. HeadWords yields the first
 * eight bytes that LayOut writes, so a candidate's values can change without touching the buffer.
 */
#include "skipjack/sealed_buffer.h"

#include <cmath>
#include <new>

#include "common/checked.h"
#include "common/raised_error.h"
#include "common/utf.h"
#include "platform/memory.h"

namespace vantrel::skipjack {
namespace {

void StoreLittleEndian32(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = v & 0xFF;
  p[1] = (v >> 8) & 0xFF;
  p[2] = (v >> 16) & 0xFF;
  p[3] = (v >> 24) & 0xFF;
}

std::int32_t LoadLittleEndian32(const std::uint8_t* p) noexcept {
  return static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                   (static_cast<std::uint32_t>(p[3]) << 24));
}

// The product is taken in double because a float cannot hold 2147483647; 0.5 gives 1073741823.5,
// which rounds to the even 1073741824.
std::uint32_t Scaled(float u) {
  return static_cast<std::uint32_t>(std::nearbyint(static_cast<double>(u) * 2147483647.0));
}

}  // namespace

// 5 plain bytes give 17, remainder 1, so 7 are added for 24; 4 give exactly 16 and no fill.
std::int32_t SealedLength(std::int32_t n) {
  std::int32_t t = CheckedAdd(n, kHeaderBytes);
  const std::int32_t r = t % 8;
  if (r != 0) t = CheckedAdd(t, 8 - r);
  return t;
}

RandomValues DrawRandomValues(platform::UniformSource& source) {
  source.Reseed();
  RandomValues values;
  values.random1 = Scaled(source.NextUniform());
  values.random2 = Scaled(source.NextUniform());
  return values;
}

RandomValues LayOut(ByteBuffer& buffer, platform::UniformSource& source) {
  const std::int32_t n = CheckedLength(buffer.size());
  const std::int32_t total = SealedLength(n);
  const RandomValues values = DrawRandomValues(source);
  try {
    buffer.resize(static_cast<std::size_t>(total));
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  }
  std::uint8_t* bytes = buffer.data();
  // The ranges overlap once n exceeds 12, and the header must wait for this move, since it
  // overwrites the first plain bytes.
  platform::MoveMemory(bytes + kHeaderBytes, bytes, static_cast<std::size_t>(n));
  StoreLittleEndian32(bytes, values.random1);
  StoreLittleEndian32(bytes + 4, values.random2);
  StoreLittleEndian32(bytes + 8, static_cast<std::uint32_t>(n));
  return values;
}

// For random1 0x12345678 the buffer holds 78 56 34 12, so its words are 0x7856 and 0x3412.
Row HeadWords(RandomValues values) noexcept {
  const auto word = [](std::uint32_t v, int shift) {
    return static_cast<std::uint16_t>(((v >> shift) & 0xFF) << 8 | ((v >> (shift + 8)) & 0xFF));
  };
  return {word(values.random1, 0), word(values.random1, 16), word(values.random2, 0),
          word(values.random2, 16)};
}

void CheckCipherLength(std::int32_t total) {
  if (total % 8 != 0 || total < 16) {
    RaiseLibraryError(u"Invalid cipher buffer length in Skipjack decryption: " +
                      Utf16Number(total) +
                      u" bytes (a cipher buffer is a multiple of 8 bytes, at least 16)");
  }
}

std::optional<std::int32_t> PlainLength(const ByteBuffer& sealed) noexcept {
  return PlainLength(std::span<const std::uint8_t, 16>(sealed.data(), 16),
                     static_cast<std::int64_t>(sealed.size()));
}

std::optional<std::int32_t> PlainLength(std::span<const std::uint8_t, 16> head,
                                        std::int64_t total) noexcept {
  const std::int32_t n = LoadLittleEndian32(head.data() + 8);
  // A total of 24 accepts n from 5 (fill of 7) to 12 (no fill).
  if (n < 0 || total - n < kHeaderBytes || total - n > kHeaderBytes + 7) return std::nullopt;
  return n;
}

void TakePlainBytes(ByteBuffer& sealed, std::int32_t n) noexcept {
  // Shrinking first would cut off the last plain bytes, which still sit 12 bytes further on.
  platform::MoveMemory(sealed.data(), sealed.data() + kHeaderBytes, static_cast<std::size_t>(n));
  sealed.resize(static_cast<std::size_t>(n));
}

}  // namespace vantrel::skipjack
