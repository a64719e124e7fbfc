#pragma once
// What a run of values does and the forms its values take, shared by every front end, and the
// names by which every front end gives them.
#include <optional>
#include <string_view>

namespace vantrel::engine {

// Rekey opens each value and seals it again under a new key, the plain text only in memory.
enum class Command { kEncrypt, kDecrypt, kRekey };
// The forms of a cipher value: base64 and hex of the cipher buffer, the cipher text's characters
// (text), the buffer's own bytes (raw), and the characters as a JSON string.
enum class CipherFormat { kBase64, kHex, kText, kRaw, kJson };
// The forms of a plain value in a batch: the text itself, or a JSON string.
enum class PlainFormat { kRaw, kJson };
// How a run of values is read: none (one value), one value a line, or one column of a CSV file.
enum class BatchMode { kNone, kLines, kCsv };

// How a batch's input is encoded: UTF-8, UTF-16LE, or the ANSI code page's bytes.
enum class InputEncoding { kUtf8, kUtf16Le, kAnsi };

// What a failing value does to the batch: stop it (what was written before is whole records),
// write an empty value in its place, or write the value exactly as it was read, so that a second
// pass under another key still has it.
enum class OnError { kStop, kBlank, kKeep };

// The forms and choices by their names ("base64", "hex", "text", "raw", "json"; "raw", "json";
// "utf-8", "utf-16le", "ansi"; "stop", "blank", "keep"); nothing for any other name.
inline std::optional<CipherFormat> CipherFormatNamed(std::string_view name) {
  if (name == "base64") return CipherFormat::kBase64;
  if (name == "hex") return CipherFormat::kHex;
  if (name == "text") return CipherFormat::kText;
  if (name == "raw") return CipherFormat::kRaw;
  if (name == "json") return CipherFormat::kJson;
  return std::nullopt;
}
inline std::optional<PlainFormat> PlainFormatNamed(std::string_view name) {
  if (name == "raw") return PlainFormat::kRaw;
  if (name == "json") return PlainFormat::kJson;
  return std::nullopt;
}
inline std::optional<InputEncoding> InputEncodingNamed(std::string_view name) {
  if (name == "utf-8") return InputEncoding::kUtf8;
  if (name == "utf-16le") return InputEncoding::kUtf16Le;
  if (name == "ansi") return InputEncoding::kAnsi;
  return std::nullopt;
}
inline std::optional<OnError> OnErrorNamed(std::string_view name) {
  if (name == "stop") return OnError::kStop;
  if (name == "blank") return OnError::kBlank;
  if (name == "keep") return OnError::kKeep;
  return std::nullopt;
}

}  // namespace vantrel::engine
