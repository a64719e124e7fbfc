#pragma once
// The texts the tool reads: the plain text and the cipher text in its text form, both UTF-8.
#include <string_view>

#include "common/types.h"

namespace vantrel::cli {

// Decodes a UTF-8 plain text. Raises InputError naming the byte offset of invalid UTF-8 and,
// unless lossy, naming the first character that code page 1252 cannot represent (the cipher
// would keep "?" in its place) with its position in characters, counting from 1.
Text DecodePlainText(std::string_view utf8, bool lossy);

// Decodes the text form of a cipher text exactly, white space included. Raises InputError on
// invalid UTF-8.
Text DecodeCipherCharacters(std::string_view utf8);

}  // namespace vantrel::cli
