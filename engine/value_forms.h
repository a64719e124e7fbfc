#pragma once
// One value of a batch as the tool reads and writes it: a line or a CSV field in, the text the
// cipher takes, and the cipher's result back out in the requested form. A value that cannot be
// read or written fails alone, with a message for its line; nothing is raised.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/raised_error.h"
#include "common/types.h"
#include "engine/forms.h"
#include "platform/ansi.h"

namespace vantrel::engine {

// The UTF-8 form of each byte of a single-byte code page, so plain bytes become UTF-8 with one
// look-up each.
struct ByteToUtf8 {
  explicit ByteToUtf8(const platform::AnsiCodePage& page);
  std::array<std::array<char, 3>, 256> bytes{};
  std::array<std::uint8_t, 256> length{};
};

// The most UTF-8 bytes one byte of a single-byte code page becomes.
inline constexpr std::size_t kMostUtf8PerByte = 3;

// Appends the UTF-8 form of bytes of table's code page. out grows by at most kMostUtf8PerByte
// bytes a byte; when it has that much room already, it is not reallocated. Returns true when
// bytes hold a CR or LF.
bool AppendBytesAsUtf8(const ByteToUtf8& table, std::span<const std::uint8_t> bytes,
                       std::string& out);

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
  // cipher_page's table when it is single-byte; without one plain bytes go through texts.
  const ByteToUtf8* plain_utf8 = nullptr;
};

// Reads the value as the cipher's input: a cipher text for decrypt, a plain text for encrypt.
// Returns false with the reason in message.
bool DecodeValue(const ValueForms& forms, std::string_view value, Text& text, std::string& message);

// True when the cipher buffers (base64 or hex) are under a single-byte code page, so their bytes
// are the cipher text's characters one for one and the values can go as bytes. Decrypting opens
// them: DecodeCipherBuffer, then clsVantrel::DesencriptarBytesMany, then AppendPlainBytes gives
// what the texts would. Encrypting seals the plain texts as bytes: DecodePlainBuffer, then
// clsVantrel::EncriptarBytesMany, then AppendCipherBytes gives what the texts would.
bool UsesCipherBuffers(const ValueForms& forms);
// Decodes a base64 or hex cipher buffer (as cipher says), white space around it ignored.
bool DecodeCipherBuffer(CipherFormat cipher, std::string_view value, ByteBuffer& bytes,
                        std::string& message);
// Appends the plain text whose bytes (in the code page) bytes holds.
bool AppendPlainBytes(const ValueForms& forms, const ByteBuffer& bytes, std::string& out,
                      std::string& message);

// Reads a plain text as its bytes in the code page, one per character; a line of ASCII, which
// every Windows single-byte code page keeps as it is, is taken as it stands.
bool DecodePlainBuffer(const ValueForms& forms, std::string_view value, ByteBuffer& bytes,
                       std::string& message);
// Appends a cipher buffer in the cipher form.
void AppendCipherBytes(const ValueForms& forms, const ByteBuffer& bytes, std::string& out);

// Appends the cipher's result in its output form: the cipher text for encrypt, the plain text
// for decrypt. Returns false with the reason in message, leaving out as it was.
bool AppendResult(const ValueForms& forms, const Text& result, std::string& out,
                  std::string& message);

}  // namespace vantrel::engine
