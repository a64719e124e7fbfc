/*
 * Converts a text to code page bytes slice by slice, gathering them in one buffer normally
 * reserved up front.
 */
#include "skipjack/sealing_helpers.h"

#include <algorithm>
#include <string_view>

#include "common/utf.h"
#include "skipjack/sealed_buffer.h"

namespace vantrel::skipjack {

ByteBuffer BytesWithRoom(const platform::AnsiCodePage& ansi, const vantrel::Text& text) {
  constexpr std::size_t kSlice = std::size_t{1} << 16;
  ByteBuffer out;
  if (text.size() < 0x7FFFFFF0) out.reserve(skipjack::SealedCapacity(text.size()));
  std::size_t at = 0;
  do {
    std::size_t end = std::min(text.size(), at + kSlice);
    // If units 65535 and 65536 form a surrogate pair, the first slice ends at 65537 instead of
    // 65536.
    if (end < text.size() && IsHighSurrogate(text[end - 1])) ++end;
    const ByteBuffer bytes = ansi.ToBytes(std::u16string_view(text).substr(at, end - at));
    out.insert(out.end(), bytes.begin(), bytes.end());
    at = end;
  } while (at < text.size());
  return out;
}

}  // namespace vantrel::skipjack
