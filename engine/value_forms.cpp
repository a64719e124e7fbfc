#include "engine/value_forms.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/utf.h"
#include "component/vantrel_entries.h"
#include "engine/code_page_messages.h"
#include "engine/codec.h"
#include "engine/errors.h"
#include "engine/json_string.h"
#include "engine/plain_text.h"

namespace vantrel::engine {
namespace {

// The length of the leading run of ASCII bytes other than CR and LF, 16 bytes at a step with
// SSE2 (every x86-64 CPU, and every one that runs Windows 8), else eight in a word.
std::size_t AsciiRun(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; bytes.size() - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
    // The high bit of a byte of 0x80 or more is its own mark.
    const __m128i stop =
        _mm_or_si128(v, _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (const int mask = _mm_movemask_epi8(stop); mask != 0) {
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
  }
#else
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  // Nonzero when one of v's bytes is 0 (exact for "any", not for which one).
  const auto zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  for (; bytes.size() - i >= 8; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, bytes.data() + i, 8);
    if ((v & kHigh) | zero_byte(v ^ (kOnes * '\r')) | zero_byte(v ^ (kOnes * '\n'))) break;
  }
#endif
  while (i < bytes.size() && bytes[i] < 0x80 && bytes[i] != '\r' && bytes[i] != '\n') ++i;
  return i;
}

std::string Located(const DecodeFailure& failure, std::size_t skipped) {
  return failure.reason + " at byte offset " + std::to_string(skipped + failure.offset) +
         " (counting from 0)";
}

// Nothing is no cipher text of any code page: said as such, not as a buffer of the wrong length
// with a hint at --codepage.
bool RefuseEmptyCipher(std::string& message) {
  message = "the cipher text is empty";
  return false;
}

// A cipher text carried as characters (text or JSON) whose characters the code page cannot
// hold is refused under one rule, rather than opened with a '?' in the character's place.
bool KeepsEveryCharacter(const ValueForms& forms, const Text& cipher, std::string& message) {
  if (cipher.empty()) return RefuseEmptyCipher(message);
  if (forms.lossy) return true;
  std::optional<std::string> lost = LostCipherCharacter(cipher, forms.codepage);
  if (!lost) return true;
  message = std::move(*lost);
  return false;
}

bool DecodeCipher(const ValueForms& forms, std::string_view value, Text& text,
                  std::string& message) {
  DecodeFailure failure;
  if (forms.cipher == CipherFormat::kJson) {
    std::optional<Text> decoded = DecodeJsonString(value, &failure);
    if (!decoded) {
      message = "the cipher text is not a valid JSON string: " + Located(failure, 0);
      return false;
    }
    if (!KeepsEveryCharacter(forms, *decoded, message)) return false;
    text = std::move(*decoded);
    return true;
  }
  if (forms.cipher == CipherFormat::kText) {
    std::size_t bad = 0;
    std::optional<Text> decoded = FromUtf8(value, &bad);
    if (!decoded) {
      message = "the cipher text is not valid UTF-8: the byte at offset " + std::to_string(bad) +
                " (counting from 0) does not fit";
      return false;
    }
    if (!KeepsEveryCharacter(forms, *decoded, message)) return false;
    text = std::move(*decoded);
    return true;
  }
  ByteBuffer bytes;
  if (!DecodeCipherBuffer(forms.cipher, value, bytes, message)) return false;
  text = forms.cipher_page->ToText(bytes);
  return true;
}

bool DecodePlain(const ValueForms& forms, std::string_view value, Text& text,
                 std::string& message) {
  if (forms.plain == PlainFormat::kJson) {
    DecodeFailure failure;
    std::optional<Text> decoded = DecodeJsonString(value, &failure);
    if (!decoded) {
      message = "the text is not a valid JSON string: " + Located(failure, 0);
      return false;
    }
    // Checked as decoded, not through UTF-8 once more, which would turn a lone surrogate into
    // U+FFFD before the check could name it.
    if (!forms.lossy) {
      if (std::optional<std::string> lost = DescribeLostCharacter(*decoded, forms.codepage)) {
        message = LostPlainCharacter(*lost, forms.codepage).what();
        return false;
      }
    }
    text = std::move(*decoded);
    return true;
  } else if (forms.plain_is_one_line && value.find('\r') != std::string_view::npos) {
    message =
        "the text holds a CR, which a line of --plain-format raw cannot carry; use "
        "--plain-format json";
    return false;
  }
  try {
    text = DecodePlainText(value, forms.lossy, forms.codepage);
  } catch (const InputError& e) {
    message = e.what();
    return false;
  }
  return true;
}

bool AppendCipher(const ValueForms& forms, const Text& cipher, std::string& out,
                  std::string& message) {
  switch (forms.cipher) {
    case CipherFormat::kJson:
      AppendJsonString(cipher, out);
      return true;
    case CipherFormat::kText:
      AppendUtf8(cipher, out);
      return true;
    default:
      break;
  }
  const ByteBuffer bytes = forms.cipher_page->ToBytes(cipher);
  // Encriptar made the cipher text from bytes of this code page; under a double-byte one the
  // text may not go back to them, and then it is never dropped. A single-byte one always does.
  if (!forms.cipher_page->IsSingleByte() && forms.cipher_page->ToText(bytes) != cipher) {
    message = "the cipher text holds characters that " + CodePageName(forms.codepage) +
              " cannot carry as bytes; use --format json";
    return false;
  }
  AppendCipherBytes(forms, bytes, out);
  return true;
}

bool AppendPlain(const ValueForms& forms, const Text& plain, std::string& out,
                 std::string& message) {
  if (forms.plain == PlainFormat::kJson) {
    AppendJsonString(plain, out);
    return true;
  }
  if (forms.plain_is_one_line && std::any_of(plain.begin(), plain.end(),
                                             [](char16_t c) { return c == u'\r' || c == u'\n'; })) {
    message =
        "the plain text holds a line end, which a line of --plain-format raw cannot carry; "
        "use --plain-format json";
    return false;
  }
  AppendUtf8(plain, out);
  return true;
}

}  // namespace

bool DecodeValue(const ValueForms& forms, std::string_view value, Text& text,
                 std::string& message) {
  return forms.command == Command::kDecrypt ? DecodeCipher(forms, value, text, message)
                                            : DecodePlain(forms, value, text, message);
}

bool AppendResult(const ValueForms& forms, const Text& result, std::string& out,
                  std::string& message) {
  return forms.command == Command::kEncrypt ? AppendCipher(forms, result, out, message)
                                            : AppendPlain(forms, result, out, message);
}

bool UsesCipherBuffers(const ValueForms& forms) {
  return (forms.cipher == CipherFormat::kBase64 || forms.cipher == CipherFormat::kHex) &&
         forms.cipher_page->IsSingleByte();
}

bool DecodeCipherBuffer(CipherFormat cipher, std::string_view value, ByteBuffer& bytes,
                        std::string& message) {
  const bool base64 = cipher == CipherFormat::kBase64;
  std::size_t skipped = 0;
  const std::string_view trimmed = TrimWhiteSpace(value, &skipped);
  if (trimmed.empty()) return RefuseEmptyCipher(message);
  DecodeFailure failure;
  if (base64 ? DecodeBase64(trimmed, bytes, &failure) : DecodeHex(trimmed, bytes, &failure)) {
    return true;
  }
  message = std::string("the cipher text is not valid ") + (base64 ? "base64" : "hex") + ": " +
            Located(failure, skipped);
  return false;
}

bool DecodePlainBuffer(const ValueForms& forms, std::string_view value, ByteBuffer& bytes,
                       std::string& message) {
  const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(value.data()),
                                          value.size());
  if (forms.plain == PlainFormat::kRaw && AsciiRun(raw) == raw.size()) {
    bytes.assign(raw.begin(), raw.end());
    return true;
  }
  Text text;
  if (!DecodePlain(forms, value, text, message)) return false;
  try {
    bytes = forms.cipher_page->ToBytes(text);
  } catch (const RaisedError& e) {
    message = DescribeRaisedError(e);
    return false;
  }
  return true;
}

void AppendCipherBytes(const ValueForms& forms, const ByteBuffer& bytes, std::string& out) {
  if (forms.cipher == CipherFormat::kHex) {
    AppendHex(bytes, out);
  } else {
    AppendBase64(bytes, out);
  }
}

ByteToUtf8::ByteToUtf8(const platform::AnsiCodePage& page) {
  for (unsigned b = 0; b < 256; ++b) {
    const std::uint8_t byte = static_cast<std::uint8_t>(b);
    const std::string utf8 = ToUtf8(page.ToText(std::span<const std::uint8_t>(&byte, 1)));
    length[b] = static_cast<std::uint8_t>(std::min<std::size_t>(utf8.size(), 3));
    std::copy_n(utf8.begin(), length[b], bytes[b].begin());
  }
}

bool AppendBytesAsUtf8(const ByteToUtf8& table, std::span<const std::uint8_t> bytes,
                       std::string& out) {
  // Every Windows single-byte code page is ASCII below 0x80: a leading ASCII run (all of most
  // texts) goes in as it is.
  const std::size_t ascii = AsciiRun(bytes);
  out.append(reinterpret_cast<const char*>(bytes.data()), ascii);
  if (ascii == bytes.size()) return false;
  const std::size_t table_start = out.size();
  out.resize(table_start + kMostUtf8PerByte * (bytes.size() - ascii));
  char* put = out.data() + table_start;
  bool line_end = false;
  for (const std::uint8_t b : bytes.subspan(ascii)) {
    // Every Windows single-byte code page keeps CR and LF where ASCII has them.
    line_end |= b == '\r' || b == '\n';
    // Three bytes always, of which the next character overwrites what is not its own.
    const std::array<char, 3>& utf8 = table.bytes[b];
    put[0] = utf8[0];
    put[1] = utf8[1];
    put[2] = utf8[2];
    put += table.length[b];
  }
  out.resize(static_cast<std::size_t>(put - out.data()));
  return line_end;
}

bool AppendPlainBytes(const ValueForms& forms, const ByteBuffer& bytes, std::string& out,
                      std::string& message) {
  const ByteToUtf8* table = forms.plain_utf8;
  if (table == nullptr || forms.plain != PlainFormat::kRaw) {
    return AppendPlain(forms, forms.cipher_page->ToText(bytes), out, message);
  }
  const std::size_t start = out.size();
  if (AppendBytesAsUtf8(*table, bytes, out) && forms.plain_is_one_line) {
    out.resize(start);
    return AppendPlain(forms, forms.cipher_page->ToText(bytes), out, message);
  }
  return true;
}

}  // namespace vantrel::engine
