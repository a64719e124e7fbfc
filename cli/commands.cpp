#include "cli/commands.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cli/batch.h"
#include "cli/code_page.h"
#include "cli/errors.h"
#include "cli/key_text.h"
#include "cli/output.h"
#include "cli/plain_bytes.h"
#include "common/utf.h"
#include "component/clsVantrel.h"
#include "component/vantrel_entries.h"
#include "engine/codec.h"
#include "engine/plain_text.h"
#include "engine/value_forms.h"
#include "platform/code_pages.h"
#include "platform/wipe.h"
#include "tool_io/console.h"
#include "tool_io/files.h"
#include "tool_io/streams.h"

namespace vantrel::cli {
namespace {

// Replacing the key file with the result would lose the key for good.
void RefuseKeyFileAsOutput(const Options& options, const std::string& command) {
  if (IsStandardStream(options.out) || !options.pass) return;
  const std::string& pass = *options.pass;
  if (pass.starts_with("file:") && tool_io::SameFile(*options.out, pass.substr(5))) {
    throw UsageError("--out names the key file of --pass file:, which would be overwritten",
                     command);
  }
  // The file behind fd:N is the key file all the same; a descriptor on a pipe matches no path.
  if (pass.starts_with("fd:") && pass.size() > 3 &&
      pass.find_first_not_of("0123456789", 3) == std::string::npos && pass.size() < 13 &&
      tool_io::SameFileAsDescriptor(*options.out, std::stoi(pass.substr(3)))) {
    throw UsageError("--out names the file behind --pass " + pass + ", which would be overwritten",
                     command);
  }
}

bool InputFromStandardInput(const Options& options) {
  return !options.argument && IsStandardStream(options.in);
}

std::string ReadInput(const Options& options) {
  if (options.argument) return *options.argument;
  if (!IsStandardStream(options.in)) return tool_io::ReadWholeFile(*options.in);
  return tool_io::ReadStandardInput();
}

void WriteOutput(const Options& options, std::string_view bytes) {
  Output output(options.out);
  output.Write(bytes);
  output.Commit();
}

// The cipher buffer: the cipher text's characters as bytes of the selected code page (1252
// unless --codepage says otherwise, on every system), as the DLL's own conversion gives them.
ByteBuffer CipherBuffer(const Options& options, const Text& cipher) {
  const platform::AnsiCodePage& page = SelectedCodePage(options);
  ByteBuffer bytes = page.ToBytes(cipher);
  // A cipher text may hold characters the code page cannot carry as bytes; never drop them.
  if (page.ToText(bytes) != cipher) {
    throw InputError("the cipher text holds characters that " + CodePageName(options.codepage) +
                     " cannot carry as bytes; use --format text");
  }
  return bytes;
}

// The cipher buffer of a base64, hex or raw input; takes the input over and frees it once decoded.
ByteBuffer DecodeCipherBytes(const Options& options, std::string input) {
  if (options.format == CipherFormat::kRaw) {
    ByteBuffer bytes(input.begin(), input.end());
    std::string().swap(input);
    return bytes;
  }
  ByteBuffer bytes;
  std::string message;
  // Nothing goes to the cipher as it is, whose refusal of an empty buffer is the DLL's own.
  if (TrimWhiteSpace(input, nullptr).empty()) return bytes;
  if (!DecodeCipherBuffer(options.format, input, bytes, message)) throw InputError(message);
  std::string().swap(input);
  return bytes;
}

// Takes the input over and frees it once decoded, so its bytes and the cipher text's characters
// are not all held at once.
Text DecodeCipherText(const Options& options, std::string input) {
  if (options.format == CipherFormat::kText) {
    Text cipher = DecodeCipherCharacters(input);
    if (!options.lossy) {
      if (const std::optional<std::string> lost = LostCipherCharacter(cipher, options.codepage)) {
        throw InputError(*lost);
      }
    }
    return cipher;
  }
  return SelectedCodePage(options).ToText(DecodeCipherBytes(options, std::move(input)));
}

std::string EncodeCipherText(const Options& options, const Text& cipher) {
  switch (options.format) {
    case CipherFormat::kBase64:
      return EncodeBase64(CipherBuffer(options, cipher)) + "\n";
    case CipherFormat::kHex:
      return EncodeHex(CipherBuffer(options, cipher)) + "\n";
    case CipherFormat::kRaw: {
      const ByteBuffer bytes = CipherBuffer(options, cipher);
      return std::string(bytes.begin(), bytes.end());
    }
    case CipherFormat::kText:
    case CipherFormat::kJson:  // batch mode only
      break;
  }
  // A cipher text may end in any character, a newline included, so nothing is added.
  return ToUtf8(cipher);
}

// The plain text from the argument, a file or standard input, into plain a slice at a time;
// from standard input, rest (what the key reader read past the key line) comes first. Reading
// fails as ReadInput would; the text's own errors wait for plain.Finish().
void ReadPlainBytes(const Options& options, std::string_view rest, PlainBytes& plain) {
  if (options.argument) {
    plain.Expect(options.argument->size());
    plain.Append(*options.argument);
    return;
  }
  tool_io::InputStream in(IsStandardStream(options.in) ? std::nullopt : options.in);
  if (const std::optional<std::uint64_t> size = in.Size()) plain.Expect(rest.size() + *size);
  plain.Append(rest);
  std::string chunk(std::size_t{1} << 16, '\0');
  for (std::size_t got; (got = in.Read(chunk)) > 0;) {
    plain.Append(std::string_view(chunk.data(), got));
  }
}

// The printable form of a cipher buffer, written a slice at a time: the bytes EncodeCipherText
// gives for its cipher text, without a second copy of it whole.
void WriteCipherBuffer(const Options& options, const ByteBuffer& cipher) {
  Output output(options.out);
  const auto write = [&](std::string_view bytes) { output.Write(bytes); };
  const platform::AnsiCodePage& page = SelectedCodePage(options);
  // Whole groups of three bytes, so the base64 of the slices is that of the buffer; small, as a
  // cipher buffer that comes free of 0 bytes is rarely longer than a few KiB.
  constexpr std::size_t kSlice = 3 * 256;
  std::string printable;
  for (std::size_t at = 0; at < cipher.size(); at += kSlice) {
    const std::span<const std::uint8_t> part =
        std::span(cipher).subspan(at, std::min(kSlice, cipher.size() - at));
    switch (options.format) {
      case CipherFormat::kBase64:
        printable.clear();
        AppendBase64(part, printable);
        write(printable);
        break;
      case CipherFormat::kHex:
        printable.clear();
        AppendHex(part, printable);
        write(printable);
        break;
      case CipherFormat::kRaw:
        write(std::string_view(reinterpret_cast<const char*>(part.data()), part.size()));
        break;
      case CipherFormat::kText:
      case CipherFormat::kJson:  // batch mode only
        // One character per byte under a single-byte code page, so slices convert alike.
        write(ToUtf8(page.ToText(part)));
        break;
    }
  }
  if (options.format == CipherFormat::kBase64 || options.format == CipherFormat::kHex) write("\n");
  output.Commit();
}

// The plain bytes of a single-byte code page as UTF-8, written a slice at a time: what ToUtf8 of
// their text gives, one character per byte, without the text or its UTF-8 whole.
void WritePlainBytes(const Options& options, const ByteBuffer& plain) {
  Output output(options.out);
  const platform::AnsiCodePage& page = SelectedCodePage(options);
  constexpr std::size_t kSlice = std::size_t{1} << 16;
  std::string utf8;
  for (std::size_t at = 0; at < plain.size(); at += kSlice) {
    utf8.clear();
    AppendUtf8(page.ToText(std::span(plain).subspan(at, std::min(kSlice, plain.size() - at))),
               utf8);
    output.Write(utf8);
  }
  output.Commit();
}

// encrypt under a single-byte code page: the text goes from its UTF-8 straight to the code page's
// bytes with room for the sealed layout, so the tool holds about the input's size once, not its
// UTF-8 beside its UTF-16 text. Errors, their order and the output are those of the text path.
void EncryptBytes(const Options& options) {
  Text key;
  platform::WipeOnExit wipe_key(key);
  std::string rest;
  PlainBytes plain(SelectedCodePage(options), options.codepage, options.lossy);
  if (InputFromStandardInput(options)) {
    ReadKeyText(options, key, rest);
    ReadPlainBytes(options, rest, plain);
  } else {
    ReadPlainBytes(options, {}, plain);
    ReadKeyText(options, key, rest);
  }
  plain.Finish();
  clsVantrel vantrel(platform::CodePageServices(options.codepage));
  const ByteBuffer cipher =
      VantrelEntries::EncriptarBytes(vantrel, plain.Bytes(), plain.Units(), key);
  ByteBuffer().swap(plain.Bytes());
  WriteCipherBuffer(options, cipher);
}

}  // namespace

void RunCommand(const Options& options) {
  CheckBatchOptions(options);
  RefuseKeyFileAsOutput(options, CommandName(options.command));
  if (options.batch.mode != BatchMode::kNone) {
    RunBatch(options);
    return;
  }
  if (options.command == Command::kEncrypt && SelectedCodePage(options).IsSingleByte()) {
    EncryptBytes(options);
    return;
  }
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

  clsVantrel vantrel(platform::CodePageServices(options.codepage));
  std::string output;
  if (options.command == Command::kEncrypt) {
    const Text plain = DecodePlainText(input, options.lossy, options.codepage);
    std::string().swap(input);
    output = EncodeCipherText(options, SealUnder(SelectedCodePage(options), options.codepage,
                                                 [&] { return vantrel.Encriptar(plain, key); }));
  } else {
    // Desencriptar's own steps, each copy freed before the next is made, so the tool holds about
    // twice the cipher text's size at most.
    const platform::AnsiCodePage& page = SelectedCodePage(options);
    // Under a single-byte code page bytes become characters and back unchanged, so the cipher
    // buffer opens as decoded and the plain bytes become UTF-8 a slice at a time.
    const bool bytes_only = page.IsSingleByte() && options.format != CipherFormat::kText;
    ByteBuffer buffer = bytes_only ? DecodeCipherBytes(options, std::move(input))
                                   : page.ToBytes(DecodeCipherText(options, std::move(input)));
    const bool empty = buffer.empty();
    try {
      VantrelEntries::DesencriptarBytes(vantrel, buffer, key);
    } catch (const RaisedError& e) {
      // The library's own refusals are what a cipher text of another code page gets; an empty
      // one is no sign of that.
      if (e.Number() == error_number::kLibrary && !empty) {
        throw CipherOpenError(e, options.codepage);
      }
      throw;
    }
    if (bytes_only) {
      WritePlainBytes(options, buffer);
      return;
    }
    Text plain = page.ToText(buffer);
    ByteBuffer().swap(buffer);
    output = ToUtf8(plain);
  }
  WriteOutput(options, output);
}

}  // namespace vantrel::cli
