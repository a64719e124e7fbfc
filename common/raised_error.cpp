#include "common/raised_error.h"

#include <new>
#include <utility>

#include "common/utf.h"

namespace vantrel {

RaisedError::RaisedError(std::uint32_t number, Text description)
    : number_(number), description_(std::move(description)), utf8_(ToUtf8(description_)) {}

void RaiseLibraryError(const Text& description) {
  throw RaisedError(error_number::kLibrary, description);
}

void RaiseOverflow() {
  throw RaisedError(error_number::kOverflow, u"Overflow");
}

void RaiseOutOfRange() {
  throw RaisedError(error_number::kOutOfRange, u"Subscript out of range");
}

RaisedError OutOfMemoryError() {
  return RaisedError(error_number::kOutOfMemory, u"Out of memory");
}

void RaiseOutOfMemory() {
  throw OutOfMemoryError();
}

}  // namespace vantrel
