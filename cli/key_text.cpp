#include "cli/key_text.h"

#include <climits>
#include <string_view>

#include "cli/code_page.h"
#include "cli/errors.h"
#include "cli/plain_text.h"
#include "common/utf.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/wipe.h"

namespace vantrel::cli {
namespace {

bool StartsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The first line of a key file, without its LF or CRLF.
std::string FirstLine(const std::string& content) {
  std::string line = content.substr(0, content.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int ParseDescriptor(const std::string& digits, const std::string& command) {
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9' || value > INT_MAX) {
      throw UsageError("--pass fd:N needs a descriptor number", command);
    }
    value = value * 10 + (c - '0');
  }
  if (digits.empty() || value > INT_MAX) {
    throw UsageError("--pass fd:N needs a descriptor number", command);
  }
  return static_cast<int>(value);
}

// The key text as UTF-8 bytes; wiped by the caller.
std::string ReadKeyBytes(const std::optional<std::string>& source, bool input_from_standard_input,
                         const std::string& command) {
  if (!source) {
    if (input_from_standard_input) {
      throw UsageError(
          "the input comes from standard input, so the key text cannot; give it with --pass",
          command);
    }
    if (!platform::StandardInputIsTerminal()) {
      throw UsageError("no --pass given and standard input is not a terminal to ask on", command);
    }
    std::optional<std::string> typed = platform::ReadHiddenLine("Key text: ");
    if (!typed) throw InputError("no key text was typed");
    std::string key = std::move(*typed);
    platform::WipeString(*typed);
    return key;
  }
  const std::string& s = *source;
  if (StartsWith(s, "pass:")) return s.substr(5);
  if (StartsWith(s, "env:")) {
    const std::string name = s.substr(4);
    if (name.empty()) throw UsageError("--pass env:VAR needs a variable name", command);
    std::optional<std::string> value = platform::EnvironmentVariable(name);
    if (!value) throw InputError("the environment variable " + name + " is not set");
    std::string key = std::move(*value);
    platform::WipeString(*value);
    return key;
  }
  if (StartsWith(s, "file:")) {
    const std::string path = s.substr(5);
    if (path.empty()) throw UsageError("--pass file:PATH needs a path", command);
    std::string content = platform::ReadWholeFile(path);
    std::string key = FirstLine(content);
    platform::WipeString(content);
    return key;
  }
  if (StartsWith(s, "fd:")) {
    std::string key = platform::ReadLineFromDescriptor(ParseDescriptor(s.substr(3), command));
    if (!key.empty() && key.back() == '\r') key.pop_back();
    return key;
  }
  throw UsageError("--pass takes pass:TEXT, env:VAR, file:PATH or fd:N", command);
}

// The empty key text is the all-zero key schedule, which anyone can try: never used by accident.
void RefuseEmptyKeyUnlessAsked(const Options& options) {
  if (options.empty_key) return;
  if (options.command == Command::kEncrypt) {
    throw InputError(
        "the key text is empty, and anyone can open what an empty key text seals; give "
        "--empty-key to use it all the same");
  }
  if (options.pass && *options.pass == "pass:") return;
  throw InputError(
      "the key text is empty; to open a cipher text sealed under the empty key text, give "
      "--empty-key (or --pass pass:)");
}

}  // namespace

void ReadKeyText(const Options& options, bool input_from_standard_input, Text& key) {
  const std::string command = CommandName(options.command);
  std::string bytes = ReadKeyBytes(options.pass, input_from_standard_input, command);
  platform::WipeOnExit wipe_bytes(bytes);
  std::size_t bad = 0;
  std::optional<Text> converted = FromUtf8(bytes, &bad);
  if (!converted) {
    throw InputError("the key text is not valid UTF-8 (at byte offset " + std::to_string(bad) +
                     ", counting from 0)");
  }
  platform::WipeOnExit wipe_converted(*converted);
  if (converted->empty()) RefuseEmptyKeyUnlessAsked(options);
  if (!options.lossy && FirstLostCharacter(*converted, options.codepage)) {
    throw InputError("the key text holds a character that " + CodePageName(options.codepage) +
                     " cannot represent; every such character would act as '?', so different "
                     "key texts would open each other's cipher texts. Give --lossy to accept "
                     "that.");
  }
  platform::WipeString(key);
  key.swap(*converted);
}

}  // namespace vantrel::cli
