/*
 * Converts between UTF-16 and UTF-8, copying runs of ASCII directly and taking other characters
 * one at a time. Writing UTF-8 never rejects its input, as a lone surrogate is replaced. Reading
 * UTF-8 is strict and stops at the first fault, with the text before it already appended. FromUtf8
 * passes its whole input to the incremental AppendFromUtf8 and drops that partial text on failure.
 */
#include "common/utf.h"

#include <cstdint>

namespace vantrel {
namespace {

void AppendCodePoint(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf8(text, out);
  return out;
}

void AppendUtf8(std::u16string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Runs of ASCII, the common case, go in without the general encoder.
    if (c < 0x80) {
      const std::size_t begin = i;
      while (i + 1 < text.size() && text[i + 1] < 0x80) ++i;
      const std::size_t start = out.size();
      out.resize(start + (i + 1 - begin));
      for (std::size_t k = begin; k <= i; ++k) out[start + k - begin] = static_cast<char>(text[k]);
      continue;
    }
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      c = CombineSurrogates(c, text[i + 1]);
      ++i;
    } else if (IsSurrogate(c)) {
      c = 0xFFFD;
    }
    AppendCodePoint(out, c);
  }
}

std::optional<Text> FromUtf8(std::string_view bytes, std::size_t* bad_offset) {
  Text out;
  // Enough for any input, since no sequence yields more UTF-16 units than it has bytes: four bytes
  // give two units.
  out.reserve(bytes.size());
  if (!AppendFromUtf8(bytes, false, out, bad_offset)) return std::nullopt;
  return out;
}

std::optional<std::size_t> AppendFromUtf8(std::string_view bytes, bool more_follows, Text& out,
                                          std::size_t* bad_offset) {
  std::size_t i = 0;
  auto fail = [&](std::size_t at) -> std::optional<std::size_t> {
    if (bad_offset) *bad_offset = at;
    return std::nullopt;
  };
  while (i < bytes.size()) {
    const auto b0 = static_cast<std::uint8_t>(bytes[i]);
    if (b0 < 0x80) {
      // A run of ASCII, the common case, in one go.
      std::size_t end = i + 1;
      while (end < bytes.size() && static_cast<std::uint8_t>(bytes[end]) < 0x80) ++end;
      const std::size_t start = out.size();
      out.resize(start + (end - i));
      for (std::size_t k = i; k < end; ++k)
        out[start + k - i] = static_cast<std::uint8_t>(bytes[k]);
      i = end;
      continue;
    }
    int extra;
    char32_t c;
    // The smallest value that needs this many bytes. E0 80 80 decodes to 0, below 0x800, so it is
    // refused as overlong.
    char32_t min;
    // C0 and C1 could only begin overlong forms, 80 to BF only continue a sequence, and F5 upwards
    // would pass U+10FFFF; these all fail as lead bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      extra = 1, c = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      extra = 2, c = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      extra = 3, c = b0 & 0x07, min = 0x10000;
    } else {
      return fail(i);
    }
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= bytes.size()) {
        // Its next part may complete it.
        if (more_follows) return i;
        // A sequence cut off by the end of the input is blamed on its lead byte, which exists.
        return fail(i);
      }
      const auto b = static_cast<std::uint8_t>(bytes[i + k]);
      // Checked byte by byte, so a wrong byte is reported at its own offset even when the part
      // ends before the sequence would.
      if ((b & 0xC0) != 0x80) return fail(i + k);
      c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are invalid; blame the lead byte.
    if (c < min || c > 0x10FFFF || IsSurrogate(c)) return fail(i);
    AppendUtf16(c, out);
    i += extra + 1;
  }
  return i;
}

Text Utf16(std::string_view utf8) {
  // Invalid input gives a question mark instead of an error.
  return FromUtf8(utf8).value_or(Text(u"?"));
}

Text Utf16Number(long long value) {
  return Utf16(std::to_string(value));
}

}  // namespace vantrel
