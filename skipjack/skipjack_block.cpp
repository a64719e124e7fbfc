/*
 * Prepares the two tables a block transform works from and supplies the default batch loops. The
 * F-table is parsed from its texts, and a key of any positive length is repeated or cut to 128
 * schedule bytes. EncryptMany and DecryptMany then split a batch between a transform's own lane
 * and single-block methods, so a transform without a wider kernel need not override them.
 */
#include "skipjack/skipjack_block.h"

#include <algorithm>

#include "common/raised_error.h"
#include "common/utf.h"

namespace vantrel::skipjack {

// Line r, column c, both counted from 0, is F[16r + c]; the position is the index, so entries must
// not be reordered.
const std::array<const char*, 256> kFTableHex = {
    "A3", "D7", "09", "83", "F8", "48", "F6", "F4", "B3", "21", "15", "78", "99", "B1", "AF", "F9",
    "E7", "2D", "4D", "8A", "CE", "4C", "CA", "2E", "52", "95", "D9", "1E", "4E", "38", "44", "28",
    "0A", "DF", "02", "A0", "17", "F1", "60", "68", "12", "B7", "7A", "C3", "E9", "FA", "3D", "53",
    "96", "84", "6B", "BA", "F2", "63", "9A", "19", "7C", "AE", "E5", "F5", "F7", "16", "6A", "A2",
    "39", "B6", "7B", "0F", "C1", "93", "81", "1B", "EE", "B4", "1A", "EA", "D0", "91", "2F", "B8",
    "55", "B9", "DA", "85", "3F", "41", "BF", "E0", "5A", "58", "80", "5F", "66", "0B", "D8", "90",
    "35", "D5", "C0", "A7", "33", "06", "65", "69", "45", "00", "94", "56", "6D", "98", "9B", "76",
    "97", "FC", "B2", "C2", "B0", "FE", "DB", "20", "E1", "EB", "D6", "E4", "DD", "47", "4A", "1D",
    "42", "ED", "9E", "6E", "49", "3C", "CD", "43", "27", "D2", "07", "D4", "DE", "C7", "67", "18",
    "89", "CB", "30", "1F", "8D", "C6", "8F", "AA", "C8", "74", "DC", "C9", "5D", "5C", "31", "A4",
    "70", "88", "61", "2C", "9F", "0D", "2B", "87", "50", "82", "54", "64", "26", "7D", "03", "40",
    "34", "4B", "1C", "73", "D1", "C4", "FD", "3B", "CC", "FB", "7F", "AB", "E6", "3E", "5B", "A5",
    "AD", "04", "23", "9C", "14", "51", "22", "F0", "29", "79", "71", "7E", "FF", "8C", "0E", "E2",
    "0C", "EF", "BC", "72", "75", "6F", "37", "A1", "EC", "D3", "8E", "62", "8B", "86", "10", "E8",
    "08", "77", "11", "BE", "92", "4F", "24", "C5", "32", "36", "9D", "CF", "F3", "A6", "BB", "AC",
    "5E", "6C", "A9", "13", "57", "25", "B5", "E3", "BD", "A8", "3A", "01", "05", "59", "2A", "46",
};

namespace {}  // namespace

FTable FTableFromHex(const std::array<const char*, 256>& hex) {
  FTable f{};
  for (std::size_t i = 0; i < f.size(); ++i) {
    // High digit first: "A3" gives 10 * 16 + 3 = 163.
    f[i] = static_cast<std::uint8_t>(HexDigitValue(hex[i][0]) * 16 + HexDigitValue(hex[i][1]));
  }
  return f;
}

KeySchedule BuildKeySchedule(std::span<const std::uint8_t> key, std::int32_t n) {
  const std::size_t used = static_cast<std::size_t>(std::min<std::int32_t>(n, 128));
  // Tested before used serves as a divisor: n = 0 would make the modulo below divide by zero, and
  // a negative n casts to a huge size.
  if (n <= 0 || key.size() < used) RaiseOutOfRange();
  KeySchedule schedule{};
  // With n = 10, schedule[10] is key[0] again and schedule[127] is key[7]; with n = 200, bytes
  // past the first 128 are ignored.
  for (std::size_t i = 0; i < schedule.size(); ++i) schedule[i] = key[i % used];
  return schedule;
}

void BlockTransform::EncryptMany(Row* blocks, std::size_t count) const noexcept {
  std::size_t i = 0;
  // i never passes count, so the unsigned difference cannot wrap; 32 blocks go as five groups of
  // 6, leaving 2 for the loop below.
  for (; count - i >= kLanes; i += kLanes) EncryptLanes(blocks + i);
  for (; i < count; ++i) EncryptRow(blocks[i]);
}

void BlockTransform::DecryptMany(Row* blocks, std::size_t count) const noexcept {
  std::size_t i = 0;
  for (; count - i >= kLanes; i += kLanes) DecryptLanes(blocks + i);
  for (; i < count; ++i) DecryptRow(blocks[i]);
}

}  // namespace vantrel::skipjack
