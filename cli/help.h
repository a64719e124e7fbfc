#pragma once
// The texts of --help and --version.
#include <optional>
#include <string>

#include "cli/options.h"

namespace vantrel::cli {

std::string HelpText(std::optional<Command> command);
std::string VersionText();

}  // namespace vantrel::cli
