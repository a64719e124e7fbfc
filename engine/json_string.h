#pragma once
// One JSON string (RFC 8259) as a whole value: the form in which a Unicode column exports a text,
// so a cipher text's characters or a plain text with line ends fit on one line.
#include <optional>
#include <string>
#include <string_view>

#include "common/types.h"
#include "engine/codec.h"

namespace vantrel::engine {

// Appends text as a JSON string in UTF-8: '"', '\' and the controls below U+0020 escaped (the
// usual short forms where JSON has one), everything else as itself; a lone surrogate, which UTF-8
// cannot carry, as its \uXXXX escape.
void AppendJsonString(std::u16string_view text, std::string& out);

// Decodes a JSON string with white space around it and nothing else. Every escape of RFC 8259 is
// accepted, \uXXXX of a lone surrogate included; the text between escapes must be UTF-8 without
// controls. On failure sets *failure (offset in bytes of json) and returns nothing.
std::optional<Text> DecodeJsonString(std::string_view json, DecodeFailure* failure);

}  // namespace vantrel::engine
