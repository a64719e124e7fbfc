#pragma once
// The texts of --help and --version.
#include <optional>
#include <string>
#include <string_view>

#include "cli/options.h"

namespace vantrel::cli {

// The tool's help (no command) lists extra_commands, lines in the form of its command list,
// after its own: the commands only one build has.
std::string HelpText(std::optional<Command> command, std::string_view extra_commands = {});
std::string VersionText();

}  // namespace vantrel::cli
