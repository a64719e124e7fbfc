/*
 * Converts between UTF-16 and a code page purely by indexing tables that the constructor takes
 * over and nothing changes afterwards. An empty pair table marks a single-byte code page, where
 * output and input have the same length and each element is looked up by itself. Otherwise the
 * output length depends on the content, so both directions append as they go.
 */
#include "platform/code_page_table.h"

#include <utility>

namespace vantrel::platform {

CodePageTable::CodePageTable(std::vector<Bytes> unit_to_bytes,
                             std::array<char16_t, 256> byte_to_unit, std::array<bool, 256> lead,
                             std::vector<char16_t> pair_to_unit)
    : unit_to_bytes_(std::move(unit_to_bytes)),
      byte_to_unit_(byte_to_unit),
      lead_(lead),
      pair_to_unit_(std::move(pair_to_unit)) {}

ByteBuffer CodePageTable::ToBytes(std::u16string_view text) const {
  if (IsSingleByte()) {
    ByteBuffer out(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      out[i] = static_cast<std::uint8_t>(unit_to_bytes_[text[i]]);
    }
    return out;
  }
  ByteBuffer out;
  out.reserve(text.size());
  for (char16_t unit : text) {
    const Bytes bytes = unit_to_bytes_[unit];
    // The entry's size tells the byte count: 0x41 gives one byte, 0x8140 gives 0x81 and then 0x40.
    if (bytes > 0xFF) out.push_back(static_cast<std::uint8_t>(bytes >> 8));
    out.push_back(static_cast<std::uint8_t>(bytes));
  }
  return out;
}

Text CodePageTable::ToText(std::span<const std::uint8_t> bytes) const {
  if (IsSingleByte()) {
    Text out(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = byte_to_unit_[bytes[i]];
    return out;
  }
  Text out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    // A lead byte takes the next byte with it, unless there is none or it is a 0, which stays a
    // character of its own.
    if (lead_[b] && i + 1 < bytes.size() && bytes[i + 1] != 0) {
      // Lead 0x81 with trail 0x40 reads entry 0x8140; the extra step keeps the trail from being
      // converted again.
      out.push_back(pair_to_unit_[b * 256u + bytes[i + 1]]);
      ++i;
    } else {
      out.push_back(byte_to_unit_[b]);
    }
  }
  return out;
}

}  // namespace vantrel::platform
