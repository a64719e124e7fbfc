/*
 * Decodes UTF-8 input to UTF-16 and finds characters that a code page would not give back
 * unchanged. The check converts text to the code page's bytes and back and compares;
 * FirstLostCharacter yields an index, which DescribeLostCharacter turns into wording with a
 * character position. DecodePlainText raises that wording as an error unless lossy, while
 * LostCipherCharacter returns it as a message for the caller to use.
 */
#include "engine/plain_text.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "common/utf.h"
#include "engine/code_page_messages.h"
#include "engine/errors.h"
#include "platform/ansi.h"
#include "platform/wipe.h"

namespace vantrel::engine {
namespace {

InputError InvalidUtf8(const char* what, std::size_t offset) {
  return InputError(std::string(what) + " is not valid UTF-8: the byte at offset " +
                    std::to_string(offset) + " (counting from 0) does not fit");
}

Text DecodeUtf8(std::string_view utf8, const char* what) {
  std::size_t bad = 0;
  std::optional<Text> text = FromUtf8(utf8, &bad);
  if (!text) throw InvalidUtf8(what, bad);
  return std::move(*text);
}

}  // namespace

std::optional<std::size_t> FirstLostCharacter(const Text& text, unsigned codepage) {
  const platform::AnsiCodePage& ansi = *platform::CodePageServices(codepage).ansi;
  // The text may be a key text: the converted copies are wiped, not just freed.
  const auto survives = [&ansi](std::u16string_view part) {
    ByteBuffer bytes = ansi.ToBytes(part);
    Text back = ansi.ToText(bytes);
    // Compared before the wipes, which destroy both copies.
    const bool same = back == part;
    platform::SecureWipe(bytes.data(), bytes.size());
    platform::WipeString(back);
    return same;
  };
  if (ansi.IsSingleByte()) {
    // Each character converts on its own here, so slices (a surrogate pair kept whole) tell the
    // same as the whole text without copying all of it at once.
    constexpr std::size_t kSlice = std::size_t{1} << 16;
    bool whole = true;
    for (std::size_t at = 0; at < text.size() && whole;) {
      std::size_t end = std::min(text.size(), at + kSlice);
      // If unit 65535 of the first slice is a high surrogate, the slice takes 65537 units, so the
      // pair is not cut into two halves that would each seem lost.
      if (end < text.size() && IsHighSurrogate(text[end - 1])) ++end;
      whole = survives(std::u16string_view(text.data() + at, end - at));
      at = end;
    }
    if (whole) return std::nullopt;
  } else if (survives(text)) {
    return std::nullopt;
  }
  // Reached only once a larger piece has failed, so the cost of a conversion per character falls
  // only on text with a loss.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t units = IsHighSurrogate(text[i]) && i + 1 < text.size() ? 2 : 1;
    if (!survives(std::u16string_view(text.data() + i, units))) return i;
    // Together with the loop's own increment this steps past both units of a pair.
    i += units - 1;
  }
  // Every character survives alone but not in company (a multi-byte code page); blame the first.
  return 0;
}

std::optional<std::string> DescribeLostCharacter(const Text& text, unsigned codepage,
                                                 std::size_t characters_before) {
  const std::optional<std::size_t> lost = FirstLostCharacter(text, codepage);
  if (!lost) return std::nullopt;
  const std::size_t i = *lost;
  const std::size_t units = IsHighSurrogate(text[i]) && i + 1 < text.size() ? 2 : 1;
  const char32_t code = units == 2 ? CombineSurrogates(text[i], text[i + 1]) : text[i];
  std::size_t position = 1 + characters_before;
  // Counts characters before i, not units: a high surrogate followed by another unit before i is
  // skipped and its partner counted. For "a", a surrogate pair and a lost character at i = 3,
  // position goes 1, 2, 2, 3.
  for (std::size_t k = 0; k < i; ++k) {
    if (!(IsHighSurrogate(text[k]) && k + 1 < i)) ++position;
  }
  // The longest form, U+10FFFF, takes 8 characters and the terminator; shorter codes are padded to
  // four digits, as in U+00E9.
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(code));
  // A lone surrogate has no UTF-8 form: quoted, it would show as U+FFFD.
  if (units == 1 && (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i]))) {
    return "a lone surrogate " + std::string(hex) + " at character " + std::to_string(position) +
           " (counting from 1)";
  }
  return std::string(hex) + " '" + ToUtf8(std::u16string_view(text.data() + i, units)) +
         "' at character " + std::to_string(position) + " (counting from 1)";
}

std::optional<std::string> LostCipherCharacter(const Text& cipher, unsigned codepage) {
  const std::optional<std::string> lost = DescribeLostCharacter(cipher, codepage);
  if (!lost) return std::nullopt;
  return "the cipher text holds " + *lost + ", which " + CodePageName(codepage) +
         " cannot represent; it may come from a system with another ANSI code page (see "
         "--codepage), or be damaged. Give --lossy to try it all the same.";
}

InputError InvalidPlainUtf8(std::size_t offset) {
  return InvalidUtf8("the text", offset);
}

InputError LostPlainCharacter(const std::string& lost, unsigned codepage) {
  return InputError("the text holds " + lost + ", which " + CodePageName(codepage) +
                    " cannot represent; the cipher would store a substitute such as '?' in its "
                    "place. Give --lossy to accept that.");
}

Text DecodePlainText(std::string_view utf8, bool lossy, unsigned codepage) {
  Text text = DecodeUtf8(utf8, "the text");
  // lossy waives only the code page check: invalid UTF-8 has already raised an error above.
  if (lossy) return text;
  const std::optional<std::string> lost = DescribeLostCharacter(text, codepage);
  if (!lost) return text;
  throw LostPlainCharacter(*lost, codepage);
}

// Makes no code page check, so a character the code page lacks passes through here;
// LostCipherCharacter is the function that reports it.
Text DecodeCipherCharacters(std::string_view utf8) {
  return DecodeUtf8(utf8, "the cipher text");
}

}  // namespace vantrel::engine
