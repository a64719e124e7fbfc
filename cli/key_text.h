#pragma once
// Where the key text comes from: --pass SOURCE, or a prompt on the terminal.
#include <optional>
#include <string>

#include "common/types.h"

namespace vantrel::cli {

// Reads the key text named by source (pass:TEXT, env:VAR, file:PATH or fd:N); without a source
// it prompts on the terminal, which needs standard input to be a terminal that does not also
// carry the input. The UTF-8 key text becomes UTF-16 in key; unless lossy, a key text with a
// character that code page 1252 cannot represent is refused, since every such character would
// turn into the same "?". Raises UsageError, InputError or IoError; messages never show the key.
// The caller wipes key.
void ReadKeyText(const std::optional<std::string>& source, bool input_from_standard_input,
                 bool lossy, const std::string& command, Text& key);

}  // namespace vantrel::cli
