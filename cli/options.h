#pragma once
// The command line of the vantrel tool, parsed by hand from two tables: the commands and the
// options. Options stand anywhere among the arguments, as "--name VALUE" or "--name=VALUE"; "--"
// ends them.
//
// Adding an option takes a field in Options and one OptionEntry in kOptionTable (options.cpp);
// its apply function may live in another file. Adding a command takes a Command value and one
// CommandEntry in kCommandTable.
#include <optional>
#include <string>
#include <vector>

#include "cli/batch_options.h"
#include "engine/forms.h"

namespace vantrel::cli {

using engine::CipherFormat;
using engine::Command;

struct Options {
  Command command = Command::kEncrypt;
  // TEXT for encrypt, CIPHER for decrypt.
  std::optional<std::string> argument;
  // Absent or "-": standard input / standard output.
  std::optional<std::string> in;
  std::optional<std::string> out;
  // The key source, e.g. "env:VAR". Holds the key itself for "pass:"; the caller wipes it.
  std::optional<std::string> pass;
  // Decrypt: the key sources of later --pass options, tried after the first in this order.
  std::vector<std::string> more_passes;
  // Rekey: the key source the values are sealed under again.
  std::optional<std::string> new_pass;
  CipherFormat format = CipherFormat::kBase64;
  bool lossy = false;
  // The empty key text is used only when asked for, since anyone can open what it seals.
  bool empty_key = false;
  // --lines, --csv and what goes with them.
  BatchOptions batch;
  // The Windows ANSI code page the texts convert through (cli/code_page.h).
  unsigned codepage = 1252;
};

// A set of commands, one bit each.
using CommandSet = unsigned;
constexpr CommandSet CommandBit(Command command) {
  return 1u << static_cast<unsigned>(command);
}
inline constexpr CommandSet kEveryCommand = ~0u;

struct CommandEntry {
  const char* name;
  Command command;
  // What the one argument is called in messages ("TEXT").
  const char* argument_name;
};

struct OptionEntry {
  // Without the leading "--".
  const char* name;
  // Whether the option takes a value; a flag's apply gets an empty one.
  bool takes_value;
  // The commands that accept the option.
  CommandSet commands;
  // Stores the value in options; raises UsageError for a value it cannot take. The value may be
  // a key text: apply moves it or leaves it, and the parser wipes what is left.
  void (*apply)(Options& options, std::string& value, const std::string& command);
};

struct Invocation {
  enum class Kind { kRun, kHelp, kVersion };
  Kind kind = Kind::kHelp;
  // For kHelp: the command whose help is asked for, or none for the tool's help.
  std::optional<Command> help_for;
  Options options;
};

// Parses the arguments after the program name. Raises UsageError. Messages never repeat a value,
// a stray argument or an unknown command, since any of them may be a key text typed in the
// wrong place. Each option may be given once, but --column and, on decrypt, --pass.
Invocation ParseCommandLine(std::vector<std::string>& args);

const char* CommandName(Command command);

}  // namespace vantrel::cli
