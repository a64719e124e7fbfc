#pragma once
// --codepage N: the Windows ANSI code page that the key text, the plain text and the cipher text
// convert through, as on a Windows system whose ANSI code page is N (1252 by default, on every
// system, so the tool's files are the same everywhere).
#include <string>

#include "cli/options.h"
#include "common/raised_error.h"
#include "platform/ansi.h"

namespace vantrel::cli {

// The option's apply function: a supported code page number, or a UsageError listing them.
void StoreCodePage(Options& options, std::string& value, const std::string& command);

// The selected code page's conversion.
const platform::AnsiCodePage& SelectedCodePage(const Options& options);

// "code page 1251", for messages.
std::string CodePageName(unsigned codepage);

// The line the tool adds when a cipher text does not open: it may come from another code page.
std::string CodePageHint(unsigned codepage);

// A cipher text that did not open: the raised error unchanged, and the hint to show after it.
class CipherOpenError : public RaisedError {
 public:
  CipherOpenError(const RaisedError& error, unsigned codepage)
      : RaisedError(error), hint_(CodePageHint(codepage)) {}
  const std::string& Hint() const { return hint_; }

 private:
  std::string hint_;
};

}  // namespace vantrel::cli
