#include "cli/commands.h"

#include <string>

#include "cli/codec.h"
#include "cli/errors.h"
#include "cli/key_text.h"
#include "cli/plain_text.h"
#include "common/utf.h"
#include "component/clsVantrel.h"
#include "platform/ansi.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/wipe.h"

namespace vantrel::cli {
namespace {

bool IsStandardStream(const std::optional<std::string>& path) {
  return !path || *path == "-";
}

// Replacing the key file with the result would lose the key for good.
void RefuseKeyFileAsOutput(const Options& options, const std::string& command) {
  if (IsStandardStream(options.out) || !options.pass || options.pass->rfind("file:", 0) != 0) {
    return;
  }
  if (platform::SameFile(*options.out, options.pass->substr(5))) {
    throw UsageError("--out names the key file of --pass file:, which would be overwritten",
                     command);
  }
}

bool InputFromStandardInput(const Options& options) {
  return !options.argument && IsStandardStream(options.in);
}

std::string ReadInput(const Options& options) {
  if (options.argument) return *options.argument;
  if (!IsStandardStream(options.in)) return platform::ReadWholeFile(*options.in);
  return platform::ReadStandardInput();
}

void WriteOutput(const Options& options, std::string_view bytes) {
  if (IsStandardStream(options.out)) {
    platform::WriteStandardOutput(bytes);
  } else {
    platform::WriteFileAtomically(*options.out, bytes);
  }
}

// The cipher buffer: the cipher text's characters as code page 1252 bytes. The tool uses 1252
// on every system, so its base64 and hex files are the same everywhere.
ByteBuffer CipherBuffer(const Text& cipher) {
  const platform::AnsiCodePage& cp1252 = platform::CodePage1252();
  ByteBuffer bytes = cp1252.ToBytes(cipher);
  // Under another ANSI code page a cipher text may hold characters 1252 lacks; never drop them.
  if (cp1252.ToText(bytes) != cipher) {
    throw InputError(
        "this system's ANSI code page made a cipher text that code page 1252 cannot carry; "
        "use --format text");
  }
  return bytes;
}

Text DecodeCipherText(const Options& options, const std::string& input) {
  if (options.format == CipherFormat::kText) {
    Text cipher = DecodeCipherCharacters(input);
    // The cipher would open a '?' in its place: damaged, or made under another code page.
    if (const std::optional<std::string> lost = DescribeLostCharacter(cipher)) {
      throw InputError("the cipher text holds " + *lost + ", which " + AnsiCodePageName() +
                       " cannot represent; it may come from a system with another ANSI code "
                       "page, or be damaged");
    }
    return cipher;
  }
  if (options.format == CipherFormat::kRaw) {
    return platform::CodePage1252().ToText(ByteBuffer(input.begin(), input.end()));
  }
  const bool base64 = options.format == CipherFormat::kBase64;
  std::size_t skipped = 0;
  const std::string_view trimmed = TrimWhiteSpace(input, &skipped);
  DecodeFailure failure;
  const std::optional<ByteBuffer> bytes =
      base64 ? DecodeBase64(trimmed, &failure) : DecodeHex(trimmed, &failure);
  if (!bytes) {
    throw InputError(std::string("the cipher text is not valid ") + (base64 ? "base64" : "hex") +
                     ": " + failure.reason + " at byte offset " +
                     std::to_string(skipped + failure.offset) + " (counting from 0)");
  }
  return platform::CodePage1252().ToText(*bytes);
}

std::string EncodeCipherText(CipherFormat format, const Text& cipher) {
  switch (format) {
    case CipherFormat::kBase64:
      return EncodeBase64(CipherBuffer(cipher)) + "\n";
    case CipherFormat::kHex:
      return EncodeHex(CipherBuffer(cipher)) + "\n";
    case CipherFormat::kRaw: {
      const ByteBuffer bytes = CipherBuffer(cipher);
      return std::string(bytes.begin(), bytes.end());
    }
    case CipherFormat::kText:
      break;
  }
  // A cipher text may end in any character, a newline included, so nothing is added.
  return ToUtf8(cipher);
}

}  // namespace

void RunCommand(const Options& options) {
  const std::string command = CommandName(options.command);
  RefuseKeyFileAsOutput(options, command);
  const bool from_stdin = InputFromStandardInput(options);
  Text key;
  platform::WipeOnExit wipe_key(key);
  std::string input;
  std::string rest;
  // With the input on standard input the key is read first, so fd:0 can carry both: the key
  // text on the first line, the input after it. Otherwise a missing input file fails before
  // anyone is asked for a key.
  if (from_stdin) {
    ReadKeyText(options, key, rest);
    input = rest + ReadInput(options);
  } else {
    input = ReadInput(options);
    ReadKeyText(options, key, rest);
  }

  clsVantrel vantrel;
  std::string output;
  if (options.command == Command::kEncrypt) {
    const Text plain = DecodePlainText(input, options.lossy);
    output = EncodeCipherText(options.format, vantrel.Encriptar(plain, key));
  } else {
    const Text cipher = DecodeCipherText(options, input);
    output = ToUtf8(vantrel.Desencriptar(cipher, key));
  }
  WriteOutput(options, output);
}

}  // namespace vantrel::cli
