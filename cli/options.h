#pragma once
// The command line of the vantrel tool, parsed by hand: options as "--name VALUE" or
// "--name=VALUE", anywhere among the arguments, and "--" ending them.
#include <optional>
#include <string>
#include <vector>

namespace vantrel::cli {

enum class Command { kEncrypt, kDecrypt };
enum class CipherFormat { kBase64, kHex, kText };

struct Options {
  Command command = Command::kEncrypt;
  // TEXT for encrypt, CIPHER for decrypt.
  std::optional<std::string> argument;
  // Absent or "-": standard input / standard output.
  std::optional<std::string> in;
  std::optional<std::string> out;
  // The key source, e.g. "env:VAR". Holds the key itself for "pass:"; the caller wipes it.
  std::optional<std::string> pass;
  CipherFormat format = CipherFormat::kBase64;
  bool lossy = false;
};

struct Invocation {
  enum class Kind { kRun, kHelp, kVersion };
  Kind kind = Kind::kHelp;
  // For kHelp: the command whose help is asked for, or none for the tool's help.
  std::optional<Command> help_for;
  Options options;
};

// Parses the arguments after the program name. Raises UsageError. Messages never repeat the
// value of --pass or a stray argument, since either may be a key text typed in the wrong place.
Invocation ParseCommandLine(std::vector<std::string>& args);

const char* CommandName(Command command);

}  // namespace vantrel::cli
