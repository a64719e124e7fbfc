#include "cli/options.h"

#include <set>

#include "cli/code_page.h"
#include "cli/errors.h"
#include "platform/wipe.h"

namespace vantrel::cli {
namespace {

constexpr CommandEntry kCommandTable[] = {
    {"encrypt", Command::kEncrypt, "TEXT"},
    {"decrypt", Command::kDecrypt, "CIPHER"},
    {"rekey", Command::kRekey, "CIPHER"},
};

// Stores a value that names a file or a key source; a second one is refused by the parser.
template <std::optional<std::string> Options::*field>
void StoreValue(Options& options, std::string& value, const std::string&) {
  options.*field = std::move(value);
}

template <bool Options::*field>
void SetFlag(Options& options, std::string&, const std::string&) {
  options.*field = true;
}

// A first --pass is the key; on decrypt later ones are further keys to try.
void StorePass(Options& options, std::string& value, const std::string& command) {
  if (!options.pass) {
    options.pass = std::move(value);
  } else if (options.command != Command::kEncrypt) {
    options.more_passes.push_back(std::move(value));
  } else {
    throw UsageError("option --pass is given twice; encrypt seals under one key", command);
  }
}

void StoreFormat(Options& options, std::string& value, const std::string& command) {
  const std::optional<CipherFormat> format = engine::CipherFormatNamed(value);
  if (!format) {
    throw UsageError("unknown --format '" + value + "'; use base64, hex, text, raw or json",
                     command);
  }
  options.format = *format;
}

constexpr OptionEntry kOptionTable[] = {
    {"in", true, kEveryCommand, StoreValue<&Options::in>},
    {"out", true, kEveryCommand, StoreValue<&Options::out>},
    {"pass", true, kEveryCommand, StorePass},
    {"new-pass", true, CommandBit(Command::kRekey), StoreValue<&Options::new_pass>},
    {"format", true, kEveryCommand, StoreFormat},
    {"lossy", false, kEveryCommand, SetFlag<&Options::lossy>},
    {"empty-key", false, kEveryCommand, SetFlag<&Options::empty_key>},
    {"lines", false, kEveryCommand, ApplyLines},
    {"csv", false, kEveryCommand, ApplyCsv},
    {"column", true, kEveryCommand, ApplyColumn},
    {"no-header", false, kEveryCommand, ApplyNoHeader},
    {"keep-going", false, kEveryCommand, ApplyKeepGoing},
    {"on-error", true, kEveryCommand, ApplyOnError},
    {"null", true, kEveryCommand, ApplyNull},
    {"delimiter", true, kEveryCommand, ApplyDelimiter},
    {"input-encoding", true, kEveryCommand, ApplyInputEncoding},
    {"id-column", true, kEveryCommand, ApplyIdColumn},
    {"failures", true, kEveryCommand, ApplyFailures},
    {"strict-keys", false, kEveryCommand, ApplyStrictKeys},
    {"jobs", true, kEveryCommand, ApplyJobs},
    {"plain-format", true, kEveryCommand, ApplyPlainFormat},
    {"quiet", false, kEveryCommand, ApplyQuiet},
    {"progress", true, kEveryCommand, ApplyProgress},
    {"codepage", true, kEveryCommand, StoreCodePage},
};

const OptionEntry* FindOption(const std::string& name) {
  for (const OptionEntry& entry : kOptionTable) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

const CommandEntry* FindCommand(const std::string& name) {
  for (const CommandEntry& entry : kCommandTable) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

std::string CommandList() {
  std::vector<std::string> names;
  for (const CommandEntry& entry : kCommandTable) names.push_back(entry.name);
#ifdef _WIN32
  // vantrel.exe's registration commands, which its main() takes before this parser.
  names.push_back("register");
  names.push_back("unregister");
#endif
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
    list += names[i];
  }
  return list;
}

// The argument is not repeated: it may be a key text typed in the wrong place.
[[noreturn]] void UnknownCommand() {
  throw UsageError("unknown command; use " + CommandList());
}

// The name of an unknown option, up to any '=' so that a value after it is never shown.
std::string OptionName(const std::string& arg) {
  return arg.substr(0, arg.find('='));
}

// Parses the arguments after the command; true when help was asked for.
bool ParseCommandOptions(const CommandEntry& command, std::vector<std::string>& args,
                         Options& options) {
  const std::string name = command.name;
  options.command = command.command;
  bool options_ended = false;
  bool input_is_standard_input = false;
  std::set<std::string> given;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string& arg = args[i];
    const bool is_option = !options_ended && arg.size() > 1 && arg[0] == '-';
    if (!is_option) {
      // A lone "-" means standard input, as for --in; after "--" it is the text "-".
      const bool standard_input = !options_ended && arg == "-";
      if (options.argument || input_is_standard_input) {
        throw UsageError(std::string("too many arguments: ") + name + " takes at most one " +
                             command.argument_name + " (put '--' before one that starts with '-')",
                         name);
      }
      if (standard_input) {
        input_is_standard_input = true;
      } else {
        options.argument = arg;
      }
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") return true;
    if (arg.compare(0, 2, "--") != 0)
      throw UsageError("unknown option '" + arg.substr(0, 2) + "'", name);

    const std::size_t equals = arg.find('=');
    const std::string option = OptionName(arg).substr(2);
    const OptionEntry* entry = FindOption(option);
    if (entry == nullptr || (entry->commands & CommandBit(command.command)) == 0) {
      throw UsageError("unknown option '--" + option + "'", name);
    }
    // Several columns, and several keys to open under, are lists; every other option is one.
    const bool repeatable = option == "column" || option == "pass";
    if (!given.insert(option).second && !repeatable) {
      throw UsageError("option --" + option + " is given twice", name);
    }
    std::string value;
    platform::WipeOnExit wipe_value(value);
    if (equals != std::string::npos) {
      if (!entry->takes_value) throw UsageError("option --" + option + " takes no value", name);
      value = arg.substr(equals + 1);
    } else if (entry->takes_value) {
      // An option where the value should stand means the value was left out; taking it as the
      // value would also show it in a message, and it may be a --pass with the key text.
      if (i + 1 >= args.size() || args[i + 1].compare(0, 2, "--") == 0) {
        throw UsageError("option --" + option + " needs a value (write --" + option +
                             "=VALUE for a value that starts with '--')",
                         name);
      }
      value = args[++i];
    }
    if (entry->takes_value && value.empty() && option != "pass" && option != "new-pass") {
      throw UsageError("option --" + option + " needs a value", name);
    }
    entry->apply(options, value, name);
  }
  if (input_is_standard_input) {
    if (options.in) {
      throw UsageError("give '-' or --in, not both", name);
    }
    options.in = "-";
  }
  if (options.argument && options.in) {
    throw UsageError(
        std::string("give the ") + command.argument_name + " as an argument or with --in, not both",
        name);
  }
  return false;
}

}  // namespace

const char* CommandName(Command command) {
  for (const CommandEntry& entry : kCommandTable) {
    if (entry.command == command) return entry.name;
  }
  return "";
}

Invocation ParseCommandLine(std::vector<std::string>& args) {
  Invocation invocation;
  if (args.empty()) throw UsageError("no command given");
  const std::string& first = args[0];
  if (first == "--help" || first == "-h") {
    invocation.kind = Invocation::Kind::kHelp;
    return invocation;
  }
  if (first == "help") {
    invocation.kind = Invocation::Kind::kHelp;
    if (args.size() > 2) throw UsageError("help takes at most one command");
    if (args.size() == 2) {
      const CommandEntry* command = FindCommand(args[1]);
      if (command == nullptr) UnknownCommand();
      invocation.help_for = command->command;
    }
    return invocation;
  }
  if (first == "--version") {
    invocation.kind = Invocation::Kind::kVersion;
    return invocation;
  }
  const CommandEntry* command = FindCommand(first);
  if (command == nullptr) {
    if (first.size() > 1 && first[0] == '-') {
      throw UsageError("unknown option '" + OptionName(first) + "'");
    }
    UnknownCommand();
  }
  if (ParseCommandOptions(*command, args, invocation.options)) {
    invocation.kind = Invocation::Kind::kHelp;
    invocation.help_for = command->command;
  } else {
    invocation.kind = Invocation::Kind::kRun;
  }
  return invocation;
}

}  // namespace vantrel::cli
