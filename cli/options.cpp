#include "cli/options.h"

#include "cli/errors.h"
#include "platform/wipe.h"

namespace vantrel::cli {
namespace {

struct OptionSpec {
  const char* name;
  bool takes_value;
};

constexpr OptionSpec kOptions[] = {
    {"in", true},     {"out", true},    {"pass", true},
    {"format", true}, {"lossy", false}, {"help", false},
};

const OptionSpec* FindOption(const std::string& name) {
  for (const OptionSpec& spec : kOptions) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

CipherFormat ParseFormat(const std::string& value, const std::string& command) {
  if (value == "base64") return CipherFormat::kBase64;
  if (value == "hex") return CipherFormat::kHex;
  if (value == "text") return CipherFormat::kText;
  throw UsageError("unknown --format '" + value + "'; use base64, hex or text", command);
}

Options ParseCommandOptions(Command command, std::vector<std::string>& args, bool& help) {
  const std::string name = CommandName(command);
  Options options;
  options.command = command;
  bool options_ended = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string& arg = args[i];
    const bool is_option = !options_ended && arg.size() > 1 && arg[0] == '-';
    if (!is_option) {
      if (options.argument) {
        throw UsageError("too many arguments: " + name + " takes at most one " +
                             (command == Command::kEncrypt ? "TEXT" : "CIPHER") +
                             " (put '--' before one that starts with '-')",
                         name);
      }
      options.argument = arg;
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "-h") {
      help = true;
      return options;
    }
    if (arg.compare(0, 2, "--") != 0) {
      throw UsageError("unknown option '" + arg.substr(0, 2) + "'", name);
    }
    const std::size_t equals = arg.find('=');
    const std::string option = arg.substr(2, equals == std::string::npos ? arg.npos : equals - 2);
    const OptionSpec* spec = FindOption(option);
    if (spec == nullptr) throw UsageError("unknown option '--" + option + "'", name);

    std::optional<std::string> value;
    if (equals != std::string::npos) {
      if (!spec->takes_value) throw UsageError("option --" + option + " takes no value", name);
      value = arg.substr(equals + 1);
    } else if (spec->takes_value) {
      if (i + 1 >= args.size()) throw UsageError("option --" + option + " needs a value", name);
      value = args[++i];
    }

    if (option == "help") {
      help = true;
      return options;
    }
    if (option == "lossy") {
      options.lossy = true;
      continue;
    }
    if (value->empty() && option != "pass") {
      throw UsageError("option --" + option + " needs a value", name);
    }
    std::optional<std::string>* target = option == "in"     ? &options.in
                                         : option == "out"  ? &options.out
                                         : option == "pass" ? &options.pass
                                                            : nullptr;
    if (target == nullptr) {
      options.format = ParseFormat(*value, name);
      continue;
    }
    if (target->has_value()) throw UsageError("option --" + option + " is given twice", name);
    *target = std::move(*value);
    platform::WipeString(*value);
  }
  if (options.argument && options.in) {
    throw UsageError(std::string("give the ") + (command == Command::kEncrypt ? "TEXT" : "CIPHER") +
                         " as an argument or with --in, not both",
                     name);
  }
  return options;
}

}  // namespace

const char* CommandName(Command command) {
  return command == Command::kEncrypt ? "encrypt" : "decrypt";
}

Invocation ParseCommandLine(std::vector<std::string>& args) {
  Invocation invocation;
  if (args.empty()) throw UsageError("no command given");
  const std::string& first = args[0];
  if (first == "--help" || first == "-h" || first == "help") {
    invocation.kind = Invocation::Kind::kHelp;
    if (first == "help" && args.size() > 1) {
      if (args[1] == "encrypt") invocation.help_for = Command::kEncrypt;
      if (args[1] == "decrypt") invocation.help_for = Command::kDecrypt;
    }
    return invocation;
  }
  if (first == "--version") {
    invocation.kind = Invocation::Kind::kVersion;
    return invocation;
  }
  std::optional<Command> command;
  if (first == "encrypt") command = Command::kEncrypt;
  if (first == "decrypt") command = Command::kDecrypt;
  if (!command) {
    if (first.size() > 1 && first[0] == '-') {
      throw UsageError("unknown option '" + first.substr(0, first.find('=')) + "'");
    }
    throw UsageError("unknown command '" + first + "'; use encrypt or decrypt");
  }
  bool help = false;
  invocation.options = ParseCommandOptions(*command, args, help);
  if (help) {
    invocation.kind = Invocation::Kind::kHelp;
    invocation.help_for = command;
  } else {
    invocation.kind = Invocation::Kind::kRun;
  }
  return invocation;
}

}  // namespace vantrel::cli
