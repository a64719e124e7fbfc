#pragma once
// The two commands. Each computes its whole result before it writes anything, so a failure
// leaves no partial output.
#include "cli/options.h"

namespace vantrel::cli {

// Runs encrypt or decrypt. Raises UsageError, InputError, tool_io::IoError, or the cipher's
// RaisedError.
void RunCommand(const Options& options);

}  // namespace vantrel::cli
