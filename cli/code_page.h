#pragma once
// --codepage N: the Windows ANSI code page that the key text, the plain text and the cipher text
// convert through, as on a Windows system whose ANSI code page is N (1252 by default, on every
// system, so the tool's files are the same everywhere).
#include <string>

#include "cli/options.h"
#include "engine/code_page_messages.h"
#include "platform/ansi.h"

namespace vantrel::cli {

// The option's apply function: a supported code page number, or a UsageError listing them.
void StoreCodePage(Options& options, std::string& value, const std::string& command);

// The selected code page's conversion.
const platform::AnsiCodePage& SelectedCodePage(const Options& options);

using engine::CipherOpenError;
using engine::CodePageHint;
using engine::CodePageName;
using engine::SealUnder;

}  // namespace vantrel::cli
