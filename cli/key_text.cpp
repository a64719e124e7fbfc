#include "cli/key_text.h"

#include <climits>
#include <string_view>

#include "cli/code_page.h"
#include "cli/errors.h"
#include "common/utf.h"
#include "engine/key_rules.h"
#include "engine/plain_text.h"
#include "platform/wipe.h"
#include "tool_io/console.h"
#include "tool_io/files.h"

namespace vantrel::cli {
namespace {

bool StartsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The longest key line that file: and fd: read; a longer one is no key text but a wrong file.
constexpr std::size_t kMaxKeyLineBytes = 65536;

// One rule for env:, file: and fd: alike: the key text is the first line, without its LF or CRLF.
// Cut in place, so no copy of the key text is left behind.
std::string& KeepFirstLine(std::string& text) {
  const std::size_t lf = text.find('\n');
  if (lf != std::string::npos) {
    platform::SecureWipe(text.data() + lf, text.size() - lf);
    text.resize(lf);
  }
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

// Notepad saves UTF-8 with a byte order mark; it marks the encoding and is no part of the key text.
std::string& DropByteOrderMark(std::string& line) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (std::string_view(line).starts_with(kBom)) {
    line.erase(0, kBom.size());
    // The erase moved the key text left; its last bytes are still beyond the new end.
    platform::SecureWipe(line.data() + line.size(), kBom.size());
  }
  return line;
}

std::string FromDescriptor(int descriptor, std::string& standard_input_rest) {
  std::string rest;
  std::string key = tool_io::ReadLineFromDescriptor(descriptor, kMaxKeyLineBytes, rest);
  KeepFirstLine(DropByteOrderMark(key));
  if (descriptor == 0) standard_input_rest = std::move(rest);
  return key;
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

std::string AskOnTerminal(const Options& options, const std::string& command) {
  if (!tool_io::TerminalAvailable()) {
    throw UsageError("no --pass given and there is no terminal to ask for the key text on",
                     command);
  }
  const auto ask = [](const char* prompt) {
    std::optional<std::string> typed = tool_io::ReadHiddenLine(prompt);
    if (!typed) throw InputError("no key text was typed");
    std::string key = std::move(*typed);
    platform::WipeString(*typed);
    return key;
  };
  std::string key = ask("Key text: ");
  // A typing error on encrypt would seal under a key text nobody knows; an empty one is refused
  // later without asking again.
  if (options.command == Command::kEncrypt && (!key.empty() || options.empty_key)) {
    std::string again = ask("Key text again: ");
    const bool same = again == key;
    platform::WipeString(again);
    if (!same) {
      platform::WipeString(key);
      throw InputError("the two key texts typed differ; nothing was written");
    }
  }
  return key;
}

// The key text as UTF-8 bytes; wiped by the caller.
std::string ReadKeyBytes(const Options& options, const std::string& command,
                         std::string& standard_input_rest) {
  if (!options.pass) return AskOnTerminal(options, command);
  const std::string& s = *options.pass;
  if (StartsWith(s, "pass:")) return s.substr(5);
  if (StartsWith(s, "env:")) {
    const std::string name = s.substr(4);
    if (name.empty()) throw UsageError("--pass env:VAR needs a variable name", command);
    std::optional<std::string> value = tool_io::EnvironmentVariable(name);
    if (!value) throw InputError("the environment variable " + name + " is not set");
    std::string key;
    key.swap(KeepFirstLine(*value));
    platform::WipeString(*value);
    return key;
  }
  if (StartsWith(s, "file:")) {
    const std::string path = s.substr(5);
    if (path.empty()) throw UsageError("--pass file:PATH needs a path", command);
    // /dev/stdin and its like are the descriptor itself, whatever it is: opened anew, a file
    // on standard input would be read from its start, and its key line sealed as data.
    if (const std::optional<int> descriptor = tool_io::OpenDescriptorNamedBy(path)) {
      return FromDescriptor(*descriptor, standard_input_rest);
    }
    std::string key = tool_io::ReadFirstLine(path, kMaxKeyLineBytes);
    KeepFirstLine(DropByteOrderMark(key));
    return key;
  }
  if (StartsWith(s, "fd:")) {
    return FromDescriptor(ParseDescriptor(s.substr(3), command), standard_input_rest);
  }
  throw UsageError("--pass takes pass:TEXT, env:VAR, file:PATH or fd:N", command);
}

}  // namespace

void ReadKeyText(const Options& options, Text& key, std::string& standard_input_rest) {
  const std::string command = CommandName(options.command);
  std::string bytes = ReadKeyBytes(options, command, standard_input_rest);
  platform::WipeOnExit wipe_bytes(bytes);
  std::size_t bad = 0;
  std::optional<Text> converted = FromUtf8(bytes, &bad);
  if (!converted) {
    throw InputError("the key text is not valid UTF-8 (at byte offset " + std::to_string(bad) +
                     ", counting from 0)");
  }
  platform::WipeOnExit wipe_converted(*converted);
  TextRules rules;
  // "pass:" alone on decrypt names the empty key text as plainly as --empty-key does.
  rules.allow_empty =
      options.empty_key || (options.command == Command::kDecrypt && options.pass == "pass:");
  rules.lossy = options.lossy;
  const OptInNames names{options.command == Command::kEncrypt
                             ? "give --empty-key"
                             : "give --empty-key (or --pass pass:)",
                         "give --lossy", "--codepage"};
  Text checked;
  try {
    checked = CheckedKeyText(*converted, options.command, options.codepage, rules, names);
  } catch (const KeyRefused& e) {
    throw InputError(e.what());
  }
  converted->swap(checked);
  platform::WipeString(checked);
  platform::WipeString(key);
  key.swap(*converted);
}

}  // namespace vantrel::cli
