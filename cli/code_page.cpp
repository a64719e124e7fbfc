/*
 * Checks the --codepage number against the supported pages before storing it, and looks up the
 * ANSI page for the stored number.
 */
#include "cli/code_page.h"

#include "cli/errors.h"
#include "common/utf.h"
#include "platform/code_pages.h"

namespace vantrel::cli {

void StoreCodePage(Options& options, std::string& value, const std::string& command) {
  unsigned long number = 0;
  // At most five digits, so stoul can neither throw nor overflow.
  const bool digits = !value.empty() && value.size() <= 5 &&
                      value.find_first_not_of("0123456789") == std::string::npos;
  if (digits) number = std::stoul(value);
  if (!digits || platform::FindCodePage(static_cast<unsigned>(number)) == nullptr) {
    throw UsageError(
        "unsupported --codepage '" + value + "'; use one of " + platform::SupportedCodePageList(),
        command);
  }
  options.codepage = static_cast<unsigned>(number);
}

const platform::AnsiCodePage& SelectedCodePage(const Options& options) {
  // Dereferences the lookup unchecked, so options.codepage must already be a supported number.
  return *platform::CodePageServices(options.codepage).ansi;
}

}  // namespace vantrel::cli
