#pragma once
// What every front end says about a code page when a value does not fit it or does not open.
#include <string>

#include "common/raised_error.h"
#include "platform/ansi.h"

namespace vantrel::engine {

// "code page 1251", for messages.
std::string CodePageName(unsigned codepage);
// The line added when a cipher text does not open: it may come from another code page.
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

// A cipher text that a double-byte code page could not carry: Encriptar checks each one by opening
// it from the code page's bytes, and many byte strings are no text there. The component's error
// under its own number, what happened and what to do added to its description.
RaisedError EncryptFailedInCodePage(const RaisedError& error, unsigned codepage);
// What EncryptFailedInCodePage adds, for a front end that reports many values' failures once.
std::string DoubleByteEncryptAdvice(unsigned codepage);

// Runs seal, an Encriptar under page; the component's refusal under a double-byte code page is
// raised again as EncryptFailedInCodePage, so every front end says the same.
template <class Seal>
auto SealUnder(const platform::AnsiCodePage& page, unsigned codepage, Seal&& seal)
    -> decltype(seal()) {
  try {
    return seal();
  } catch (const RaisedError& e) {
    if (e.Number() != vantrel::error_number::kLibrary || page.IsSingleByte()) throw;
    throw EncryptFailedInCodePage(e, codepage);
  }
}

}  // namespace vantrel::engine
