#pragma once
// UTF-8 <-> UTF-16 for the edges of the library (messages, the command line).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/types.h"

namespace vantrel {

// The UTF-16 code units of a character above U+FFFF: a high surrogate, then a low one.
constexpr bool IsHighSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}
constexpr bool IsSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}
// The character of a surrogate pair.
constexpr char32_t CombineSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
// Appends c (any character but a surrogate) as one or two UTF-16 units.
inline void AppendUtf16(char32_t c, Text& out) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  }
}

// The value of a hexadecimal digit of either case, or -1.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Converts UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
// The same, appended to out, so a batch writes many texts into one buffer without copies.
void AppendUtf8(std::u16string_view text, std::string& out);

// Converts UTF-8 to UTF-16. On invalid input returns nothing and sets *bad_offset to the offset
// of the first byte that does not start or continue a valid sequence.
std::optional<Text> FromUtf8(std::string_view bytes, std::size_t* bad_offset = nullptr);
// The same for input that comes in parts: appends the UTF-16 of bytes to out and returns how many
// bytes it took. With more_follows, a sequence cut off by the end of bytes (at most 3 bytes, all
// valid so far) is left for the caller to put in front of the next part; without it, that is an
// error as in FromUtf8. Fed the parts in turn, it fails exactly where FromUtf8 fails on their
// concatenation, *bad_offset counting within this part; out then holds what came before.
std::optional<std::size_t> AppendFromUtf8(std::string_view bytes, bool more_follows, Text& out,
                                          std::size_t* bad_offset = nullptr);

// Converts ASCII/UTF-8 literals for messages; the input must be valid UTF-8.
Text Utf16(std::string_view utf8);

// A decimal number as text, for messages.
Text Utf16Number(long long value);

}  // namespace vantrel
