/*
 * Converts between UTF-16 text and a quoted JSON string in UTF-8. Both directions copy the
 * stretches between escapes in one piece and treat just the escapes singly. Decoding stops at the
 * first fault and reports it through Fail with a byte offset and a reason.
 */
#include "engine/json_string.h"

#include <cstdint>
#include <cstdio>

#include "common/utf.h"

namespace vantrel::engine {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendEscape(char16_t unit, std::string& out) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(unit >> shift) & 15];
}

bool IsJsonWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Returns nullopt itself, so a caller can report and leave in one statement; failure may be null.
std::nullopt_t Fail(DecodeFailure* failure, std::size_t offset, std::string reason) {
  if (failure) *failure = DecodeFailure{offset, std::move(reason)};
  return std::nullopt;
}

}  // namespace

void AppendJsonString(std::u16string_view text, std::string& out) {
  out += '"';
  std::size_t run = 0;  // start of the units not yet written
  const auto flush = [&](std::size_t end) {
    if (end > run) out += ToUtf8(text.substr(run, end - run));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const char* short_form = nullptr;
    switch (c) {
      case u'"':
        short_form = "\\\"";
        break;
      case u'\\':
        short_form = "\\\\";
        break;
      case u'\b':
        short_form = "\\b";
        break;
      case u'\f':
        short_form = "\\f";
        break;
      case u'\n':
        short_form = "\\n";
        break;
      case u'\r':
        short_form = "\\r";
        break;
      case u'\t':
        short_form = "\\t";
        break;
      default:
        break;
    }
    // A whole pair stays in the run, so that ToUtf8 gets both halves together.
    const bool paired = IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]);
    if (paired) {
      ++i;
      continue;
    }
    const bool lone = IsHighSurrogate(c) || IsLowSurrogate(c);
    if (short_form == nullptr && c >= 0x20 && !lone) continue;
    // What precedes the escape must go out first. For a"b, flush(1) writes a, the escape follows,
    // run becomes 2 and the last flush writes b.
    flush(i);
    if (short_form) {
      out += short_form;
    } else {
      AppendEscape(c, out);
    }
    run = i + 1;
  }
  flush(text.size());
  out += '"';
}

std::optional<Text> DecodeJsonString(std::string_view json, DecodeFailure* failure) {
  std::size_t i = 0;
  while (i < json.size() && IsJsonWhiteSpace(json[i])) ++i;
  if (i == json.size() || json[i] != '"')
    return Fail(failure, i, "a JSON string must start with '\"'");
  ++i;
  Text text;
  // Enough for the whole result: UTF-8 gives at most one UTF-16 unit per byte, and an escape is
  // longer than what it stands for.
  text.reserve(json.size());
  for (;;) {
    const std::size_t run = i;
    // Without the cast, bytes from 0x80 up would be negative where char is signed and pass for
    // controls. The run ends only at ASCII bytes, so it never cuts a UTF-8 sequence.
    while (i < json.size() && json[i] != '"' && json[i] != '\\' &&
           static_cast<unsigned char>(json[i]) >= 0x20) {
      ++i;
    }
    if (i > run) {
      std::size_t bad = 0;
      // bad counts from the start of the run, hence run + bad for the offset in json.
      const std::optional<Text> part = FromUtf8(json.substr(run, i - run), &bad);
      if (!part) return Fail(failure, run + bad, "invalid UTF-8");
      text += *part;
    }
    if (i == json.size()) return Fail(failure, i, "the JSON string has no closing '\"'");
    const char c = json[i];
    if (c == '"') break;
    if (c != '\\') return Fail(failure, i, "a control character must be escaped");
    if (i + 1 == json.size()) return Fail(failure, i, "the JSON string has no closing '\"'");
    const char e = json[i + 1];
    switch (e) {
      case '"':
      case '\\':
      case '/':
        text += static_cast<char16_t>(e);
        break;
      case 'b':
        text += u'\b';
        break;
      case 'f':
        text += u'\f';
        break;
      case 'n':
        text += u'\n';
        break;
      case 'r':
        text += u'\r';
        break;
      case 't':
        text += u'\t';
        break;
      case 'u': {
        // i is still at the backslash, so the whole escape takes six bytes.
        if (json.size() - i < 6) return Fail(failure, i, "a \\u escape needs four hex digits");
        std::uint32_t unit = 0;
        for (std::size_t k = 2; k < 6; ++k) {
          const int digit = HexDigitValue(json[i + k]);
          if (digit < 0) return Fail(failure, i, "a \\u escape needs four hex digits");
          unit = unit << 4 | static_cast<std::uint32_t>(digit);
        }
        text += static_cast<char16_t>(unit);
        // With the 2 added after the switch, this steps over all six bytes.
        i += 4;
        break;
      }
      default:
        return Fail(failure, i, "unknown escape");
    }
    i += 2;
  }
  ++i;
  while (i < json.size() && IsJsonWhiteSpace(json[i])) ++i;
  if (i != json.size()) return Fail(failure, i, "something follows the JSON string");
  return text;
}

}  // namespace vantrel::engine
