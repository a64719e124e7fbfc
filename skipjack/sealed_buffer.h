#pragma once
// The sealed buffer, the plain layout that a cipher buffer encrypts:
//
//   offset 0  4 bytes  random value 1 (below 2^31, little-endian)
//   offset 4  4 bytes  random value 2
//   offset 8  4 bytes  plain length n (signed, little-endian)
//   offset 12 n bytes  the plain bytes
//   then 0..7 zero bytes up to T, the smallest multiple of 8 that is at least n + 12.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/types.h"
#include "platform/random.h"
#include "skipjack/skipjack_block.h"

namespace vantrel::skipjack {

inline constexpr std::int32_t kHeaderBytes = 12;

// The sealed length T for n plain bytes; raises an overflow error when T would not fit.
std::int32_t SealedLength(std::int32_t n);

// Room enough for the sealed layout of n plain bytes (at least SealedLength(n), unchecked), so
// that a buffer reserved with it takes its layout without allocating again.
constexpr std::size_t SealedCapacity(std::size_t n) noexcept {
  return n + kHeaderBytes + 7;
}

struct RandomValues {
  std::uint32_t random1 = 0, random2 = 0;
};

// Re-seeds the source and draws the two random values of one sealing, each a uniform number
// scaled to 0..2^31-1 and rounded half to even. Raises what the source raises.
RandomValues DrawRandomValues(platform::UniformSource& source);

// Turns n plain bytes into the sealed buffer of one sealing: draws its random values, then resizes
// the buffer to SealedLength(n), moves the bytes behind the length field and fills with zeros.
// Raises the overflow error, what the source raises, or out-of-memory, in this order and before
// the buffer changes. Returns the values it wrote.
RandomValues LayOut(ByteBuffer& buffer, platform::UniformSource& source);

// The first block's words, big-endian as the cipher reads them, for the given random values.
Row HeadWords(RandomValues values) noexcept;

// Refuses a cipher buffer of total bytes that is not a multiple of 8 or below 16, with the library
// error "Invalid cipher buffer length in Skipjack decryption: ...".
void CheckCipherLength(std::int32_t total);

// The size test: the plain length n of an opened buffer of T bytes (T at least 16) when its
// length field passes (n >= 0 and a fill of 0..7 bytes), no value otherwise.
std::optional<std::int32_t> PlainLength(const ByteBuffer& sealed) noexcept;
// The same from the first two opened blocks of a buffer of total bytes, which hold the length
// field.
std::optional<std::int32_t> PlainLength(std::span<const std::uint8_t, 16> head,
                                        std::int64_t total) noexcept;

// Cuts a sealed buffer that passed the size test back to its n plain bytes.
void TakePlainBytes(ByteBuffer& sealed, std::int32_t n) noexcept;

}  // namespace vantrel::skipjack
