/*
 * Builds the sentences shown when a value does not open or cannot be sealed under a code page.
 * Each longer text is made from the shorter ones, so one value's error and a batch's single notice
 * give the same advice.
 */
#include "engine/code_page_messages.h"

#include "common/utf.h"

namespace vantrel::engine {

std::string CodePageName(unsigned codepage) {
  return "code page " + std::to_string(codepage);
}

std::string CodePageHint(unsigned codepage) {
  return "The key text may be wrong, or the cipher text may come from another code page than " +
         std::to_string(codepage) + " (see --codepage).";
}

std::string DoubleByteEncryptAdvice(unsigned codepage) {
  return "encrypting: the cipher text did not come through " + CodePageName(codepage) +
         " intact, as many do not under a double-byte code page; the text and the key are fine. "
         "Encrypt again, which draws a new random IV and often succeeds, the more often the "
         "shorter the text, or use a single-byte code page";
}

RaisedError EncryptFailedInCodePage(const RaisedError& error, unsigned codepage) {
  const std::string added = " (" + DoubleByteEncryptAdvice(codepage) + ")";
  // Should the advice not convert, value_or adds nothing and the original number and description
  // still go out.
  return RaisedError(error.Number(), error.Description() + FromUtf8(added).value_or(Text()));
}

}  // namespace vantrel::engine
