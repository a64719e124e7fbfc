/*
 * Turns UTF-8 input into UTF-16 text and refuses, with an InputError that says where, what cannot
 * be taken. Both entry points decode through DecodeUtf8; the plain text then goes on to a check
 * against code page 1252, which a lossy call skips.
 */
#include "cli/plain_text.h"

#include <cstdio>
#include <optional>
#include <string>

#include "cli/errors.h"
#include "common/utf.h"
#include "platform/ansi.h"

namespace vantrel::cli {
namespace {

Text DecodeUtf8(std::string_view utf8, const char* what) {
  std::size_t bad = 0;
  std::optional<Text> text = FromUtf8(utf8, &bad);
  if (!text) {
    throw InputError(std::string(what) + " is not valid UTF-8: the byte at offset " +
                     std::to_string(bad) + " (counting from 0) does not fit");
  }
  // *text is an lvalue inside the optional, so without the move the return would copy the text.
  return std::move(*text);
}

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

}  // namespace

Text DecodePlainText(std::string_view utf8, bool lossy) {
  Text text = DecodeUtf8(utf8, "the text");
  if (lossy) return text;
  // Counts characters while i counts UTF-16 units: after one leading surrogate pair, the next
  // character has position 2 and i = 2.
  std::size_t position = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    ++position;
    // Valid UTF-8 yields only whole surrogate pairs: one character, shown as one code point.
    const std::size_t units = IsHighSurrogate(text[i]) ? 2 : 1;
    if (!platform::RepresentableIn1252(text[i])) {
      const std::u16string_view character(text.data() + i, units);
      // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      const char32_t code =
          units == 2 ? 0x10000 + ((text[i] - 0xD800) << 10) + (text[i + 1] - 0xDC00) : text[i];
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(code));
      throw InputError("the text holds " + std::string(hex) + " '" + ToUtf8(character) +
                       "' at character " + std::to_string(position) +
                       " (counting from 1), which code page 1252 cannot represent; the cipher "
                       "text would carry '?' in its place. Give --lossy to accept that.");
    }
    // Steps over the low surrogate, which would otherwise be counted as a character.
    i += units - 1;
  }
  return text;
}

Text DecodeCipherCharacters(std::string_view utf8) {
  return DecodeUtf8(utf8, "the cipher text");
}

}  // namespace vantrel::cli
