#pragma once
// UTF-8 <-> UTF-16 for the edges of the library (messages, the command line).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/types.h"

namespace vantrel {

// Converts UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
// The same, appended to out, so a batch writes many texts into one buffer without copies.
void AppendUtf8(std::u16string_view text, std::string& out);

// Converts UTF-8 to UTF-16. On invalid input returns nothing and sets *bad_offset to the offset
// of the first byte that does not start or continue a valid sequence.
std::optional<Text> FromUtf8(std::string_view bytes, std::size_t* bad_offset = nullptr);

// Converts ASCII/UTF-8 literals for messages; the input must be valid UTF-8.
Text Utf16(std::string_view utf8);

// A decimal number as text, for messages.
Text Utf16Number(long long value);

}  // namespace vantrel
