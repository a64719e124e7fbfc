#pragma once
// The Skipjack block transform and the key schedule for key texts of any length.
//
// A block is four 16-bit words w1..w4. The transform keeps the state after every step in the
// caller's working table: row j is the state after step j, row 0 the plain side, row 32 the
// cipher side. With a 10-byte key it is the published Skipjack.
#include <array>
#include <cstdint>
#include <span>

namespace vantrel::skipjack {

using Row = std::array<std::uint16_t, 4>;  // w1, w2, w3, w4
using EncryptTable = std::array<Row, 33>;  // rows 0..32
using DecryptTable = std::array<Row, 34>;  // rows 0..33; row 33 is the caller's
using KeySchedule = std::array<std::uint8_t, 128>;
using FTable = std::array<std::uint8_t, 256>;

// The published F-table as 256 two-digit upper-case hexadecimal texts, in table order.
extern const std::array<const char*, 256> kFTableHex;

// Reads the hexadecimal texts into an F-table.
FTable FTableFromHex(const std::array<const char*, 256>& hex);

// Builds the schedule byte i = key[i mod n], i = 0..127, where n counts the key text's characters.
// key must hold at least min(n, 128) bytes (raises out-of-range otherwise); n must be positive.
KeySchedule BuildKeySchedule(std::span<const std::uint8_t> key, std::int32_t n);

// Encrypts row 0 into row 32, writing rows 1..32. Cannot fail.
void EncryptBlock(const FTable& f, const KeySchedule& key, EncryptTable& table) noexcept;

// Decrypts row 32 into row 0, writing rows 31..0; row 33 is left as it was. Cannot fail.
void DecryptBlock(const FTable& f, const KeySchedule& key, DecryptTable& table) noexcept;

}  // namespace vantrel::skipjack
