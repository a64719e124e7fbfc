#pragma once
// Where the key text comes from: --pass SOURCE, or a prompt on the terminal.
#include <optional>
#include <string>

#include "cli/options.h"
#include "common/types.h"

namespace vantrel::cli {

// Reads the key text named by options.pass (pass:TEXT, env:VAR, file:PATH or fd:N); without a
// source it prompts on the terminal, which needs standard input to be a terminal that does not
// also carry the input. The UTF-8 key text becomes UTF-16 in key. Refused: unless
// options.lossy, a key text with a character that the code page (options.codepage) cannot
// represent, since every such character would turn into the same "?"; an empty key text unless
// options.empty_key, or, for decrypt, "pass:" alone. Raises UsageError, InputError or IoError;
// messages never show the key. The caller wipes key.
void ReadKeyText(const Options& options, bool input_from_standard_input, Text& key);

}  // namespace vantrel::cli
