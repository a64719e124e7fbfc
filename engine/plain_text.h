#pragma once
// The texts the tool reads: the plain text and the cipher text in its text form, both UTF-8.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/types.h"
#include "engine/errors.h"
#include "platform/code_pages.h"

namespace vantrel::engine {

// The index (in UTF-16 units) of the first character that the ANSI conversion of the code page,
// which the cipher applies, does not give back unchanged; nothing when every character survives.
std::optional<std::size_t> FirstLostCharacter(const Text& text,
                                              unsigned codepage = platform::kDefaultCodePage);

// The first character that FirstLostCharacter finds, for messages: "U+4E2D '中' at character 3
// (counting from 1)", positions counting characters; nothing when every character survives.
// characters_before counts the characters of the input that came before text, for a text taken a
// slice at a time.
std::optional<std::string> DescribeLostCharacter(const Text& text,
                                                 unsigned codepage = platform::kDefaultCodePage,
                                                 std::size_t characters_before = 0);

// The message for a cipher text holding a character that the code page cannot represent, which
// would open a '?' in its place (damaged, or made under another code page); nothing when every
// character survives.
std::optional<std::string> LostCipherCharacter(const Text& cipher,
                                               unsigned codepage = platform::kDefaultCodePage);

// The errors of DecodePlainText: invalid UTF-8 at a byte offset, and a character (as
// DescribeLostCharacter names it) that the code page cannot represent.
InputError InvalidPlainUtf8(std::size_t offset);
InputError LostPlainCharacter(const std::string& lost, unsigned codepage);

// Decodes a UTF-8 plain text. Raises InputError naming the byte offset of invalid UTF-8 and,
// unless lossy, naming the first character that the code page cannot represent (the cipher
// would keep "?" or a best fit in its place) with its position in characters, counting from 1.
Text DecodePlainText(std::string_view utf8, bool lossy,
                     unsigned codepage = platform::kDefaultCodePage);

// Decodes the text form of a cipher text exactly, white space included. Raises InputError on
// invalid UTF-8.
Text DecodeCipherCharacters(std::string_view utf8);

}  // namespace vantrel::engine
