// Code page 1252 as Windows maps it: bytes 0x80..0x9F carry the typographic characters, and the
// five bytes Windows leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the
// same value, so every byte value round-trips.
#include <array>

#include "platform/ansi.h"

namespace vantrel::platform {
namespace {

constexpr std::array<char16_t, 32> kHigh80 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

constexpr char16_t ByteToChar(std::uint8_t b) {
  return (b >= 0x80 && b <= 0x9F) ? kHigh80[b - 0x80] : static_cast<char16_t>(b);
}

// Returns the byte for c, or -1 when code page 1252 has none.
int CharToByte(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i) {
    if (kHigh80[i] == c) return 0x80 + i;
  }
  return -1;
}

class CodePage1252Impl final : public AnsiCodePage {
 public:
  ByteBuffer ToBytes(std::u16string_view text) const override {
    ByteBuffer out(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      const int b = CharToByte(text[i]);
      out[i] = static_cast<std::uint8_t>(b < 0 ? '?' : b);
    }
    return out;
  }

  Text ToText(std::span<const std::uint8_t> bytes) const override {
    Text out(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = ByteToChar(bytes[i]);
    return out;
  }

  bool IsSingleByte() const override { return true; }
};

}  // namespace

const AnsiCodePage& CodePage1252() {
  static const CodePage1252Impl instance;
  return instance;
}

bool RepresentableIn1252(char16_t c) {
  return CharToByte(c) >= 0;
}

}  // namespace vantrel::platform
