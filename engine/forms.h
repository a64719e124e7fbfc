#pragma once
// What a run of values does and the forms its values take, shared by every front end.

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

}  // namespace vantrel::engine
