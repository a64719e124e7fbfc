#pragma once
// What every front end says about a code page when a value does not fit it or does not open.
#include <string>

#include "common/raised_error.h"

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

}  // namespace vantrel::engine
