/*
 * Turns one value into the cipher's input text and the cipher's result into output bytes, with the
 * command choosing the direction. Decrypting reads the cipher form and writes the plain form;
 * encrypting does the reverse. Both directions report a bad value through a false return and a
 * message, and the append functions touch out only once nothing can fail the value any more.
 */
#include "cli/batch_values.h"

#include <cstdio>
#include <optional>

#include "cli/code_page.h"
#include "cli/codec.h"
#include "cli/errors.h"
#include "cli/json_string.h"
#include "cli/plain_text.h"
#include "common/utf.h"

namespace vantrel::cli {
namespace {

// Counts from the start of the value as it was read: with 2 blanks trimmed off and a failure at
// offset 3 of the rest, it reports 5.
std::string Located(const DecodeFailure& failure, std::size_t skipped) {
  return failure.reason + " at byte offset " + std::to_string(skipped + failure.offset) +
         " (counting from 0)";
}

// JSON and text forms carry the cipher text's characters themselves; base64 and hex carry bytes,
// which the cipher page turns into characters.
bool DecodeCipher(const ValueForms& forms, std::string_view value, Text& text,
                  std::string& message) {
  DecodeFailure failure;
  if (forms.cipher == CipherFormat::kJson) {
    std::optional<Text> decoded = DecodeJsonString(value, &failure);
    if (!decoded) {
      message = "the cipher text is not a valid JSON string: " + Located(failure, 0);
      return false;
    }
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
    text = std::move(*decoded);
    return true;
  }
  // CheckBatchOptions refuses kRaw for a batch, so what is not base64 here is hex.
  const bool base64 = forms.cipher == CipherFormat::kBase64;
  std::size_t skipped = 0;
  const std::string_view trimmed = TrimWhiteSpace(value, &skipped);
  const std::optional<ByteBuffer> bytes =
      base64 ? DecodeBase64(trimmed, &failure) : DecodeHex(trimmed, &failure);
  if (!bytes) {
    message = std::string("the cipher text is not valid ") + (base64 ? "base64" : "hex") + ": " +
              Located(failure, skipped);
    return false;
  }
  text = forms.cipher_page->ToText(*bytes);
  return true;
}

bool DecodePlain(const ValueForms& forms, std::string_view value, Text& text,
                 std::string& message) {
  // Declared out here because value is pointed at it below and is still read by DecodePlainText
  // after the branch ends.
  std::string json_text;
  if (forms.plain == PlainFormat::kJson) {
    DecodeFailure failure;
    std::optional<Text> decoded = DecodeJsonString(value, &failure);
    if (!decoded) {
      message = "the text is not a valid JSON string: " + Located(failure, 0);
      return false;
    }
    // With lossy set the decoded text is taken as it is, without the code page check.
    if (forms.lossy) {
      text = std::move(*decoded);
      return true;
    }
    // Through UTF-8 once more, so the check of the code page names the character as for raw.
    json_text = ToUtf8(*decoded);
    value = json_text;
  } else if (forms.plain_is_one_line && value.find('\r') != std::string_view::npos) {
    // Only CR is looked for, since a line read with --lines ends at its LF and cannot hold one.
    // AppendPlain would refuse the same text after decryption.
    message =
        "the text holds a CR, which a line of --plain-format raw cannot carry; use "
        "--plain-format json";
    return false;
  }
  // An InputError becomes this value's message, so that the value fails alone; other exceptions
  // pass through.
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
      out += ToUtf8(cipher);
      return true;
    default:
      break;
  }
  // The message below names forms.codepage while the bytes come from forms.cipher_page, so the two
  // must be the same page.
  const ByteBuffer bytes = forms.cipher_page->ToBytes(cipher);
  // Under another ANSI code page a cipher text may hold characters the page lacks; never drop them.
  if (forms.cipher_page->ToText(bytes) != cipher) {
    message = "the cipher text holds characters that " + CodePageName(forms.codepage) +
              " cannot carry as bytes; use --format json";
    return false;
  }
  out += forms.cipher == CipherFormat::kHex ? EncodeHex(bytes) : EncodeBase64(bytes);
  return true;
}

bool AppendPlain(const ValueForms& forms, const Text& plain, std::string& out,
                 std::string& message) {
  if (forms.plain == PlainFormat::kJson) {
    AppendJsonString(plain, out);
    return true;
  }
  // A decrypted text can hold either character. An LF would split one value into two output lines,
  // and a CR at the end would read back as part of a CRLF.
  if (forms.plain_is_one_line && plain.find_first_of(u"\r\n") != Text::npos) {
    message =
        "the plain text holds a line end, which a line of --plain-format raw cannot carry; "
        "use --plain-format json";
    return false;
  }
  out += ToUtf8(plain);
  return true;
}

}  // namespace

// The command has to be kEncrypt or kDecrypt: kRekey would select the plain side both here and in
// AppendResult.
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

// The cast prints a negative number as its two's complement, so -2147221504 gives 0x80040000.
// Prefix, eight digits and the terminator take 11 of the 16 characters.
std::string DescribeRaisedError(const RaisedError& error) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%08x", static_cast<unsigned>(error.Number()));
  return std::string("error ") + number + ": " + error.what();
}

}  // namespace vantrel::cli
