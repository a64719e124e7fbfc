#pragma once
// Where the key text comes from: --pass SOURCE, or a prompt on the terminal.
#include <optional>
#include <string>

#include "cli/options.h"
#include "common/types.h"

namespace vantrel::cli {

// Reads the key text named by options.pass: pass:TEXT the text itself; env:VAR, file:PATH and
// fd:N the first line of what they hold, without its LF or CRLF (file: and fd: read no more
// than that line, and at most 64 KiB of it). Without a source it asks on the terminal, twice
// for encrypt. The UTF-8 key text becomes UTF-16 in key. Refused: unless options.lossy, a key
// text with a character that the code page (options.codepage) cannot represent, since every
// such character would turn into the same "?"; an empty key text unless options.empty_key, or,
// for decrypt, "pass:" alone. fd:0 may have read past its line: those bytes, the start of the
// input on standard input, go to standard_input_rest. Raises UsageError, InputError or
// IoError; messages never show the key. The caller wipes key.
void ReadKeyText(const Options& options, Text& key, std::string& standard_input_rest);

}  // namespace vantrel::cli
