#pragma once
// One value of a batch as the tool reads and writes it: a line or a CSV field in, the text the
// cipher takes, and the cipher's result back out in the requested form. A value that cannot be
// read or written fails alone, with a message for its line; nothing is raised.
#include <string>
#include <string_view>

#include "cli/options.h"
#include "common/raised_error.h"
#include "common/types.h"
#include "platform/ansi.h"

namespace vantrel::cli {

struct ValueForms {
  Command command = Command::kEncrypt;
  CipherFormat cipher = CipherFormat::kBase64;
  PlainFormat plain = PlainFormat::kRaw;
  bool lossy = false;
  // A raw plain text is one line: CR and LF in it fail the value (true for --lines; a CSV field
  // quotes them instead).
  bool plain_is_one_line = true;
  // --codepage: the plain text's check and the cipher buffer of base64 and hex.
  unsigned codepage = 1252;
  const platform::AnsiCodePage* cipher_page = &platform::CodePage1252();
};

// Reads the value as the cipher's input: a cipher text for decrypt, a plain text for encrypt.
// Returns false with the reason in message.
bool DecodeValue(const ValueForms& forms, std::string_view value, Text& text, std::string& message);

// Appends the cipher's result in its output form: the cipher text for encrypt, the plain text
// for decrypt. Returns false with the reason in message, leaving out as it was.
bool AppendResult(const ValueForms& forms, const Text& result, std::string& out,
                  std::string& message);

// "error 0x80040000: <description>", as the tool reports a raised error.
std::string DescribeRaisedError(const RaisedError& error);

}  // namespace vantrel::cli
