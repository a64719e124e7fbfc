/*
 * Builds and throws the library's numbered errors and turns them into text for reports.
 */
#include "common/raised_error.h"

#include <new>
#include <utility>

#include "common/utf.h"

namespace vantrel {

// Converts the member description_, as the parameter has already been moved from; this relies on
// description_ being declared before utf8_.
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

std::string ErrorNumberText(std::uint32_t number) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "0x00000000";
  // Fills in the digits from the right, lowest four bits first, and keeps the 0x: 0x8002000A ends
  // in a.
  for (int i = 9; i >= 2; --i, number >>= 4)
    text[static_cast<std::size_t>(i)] = kDigits[number & 0xF];
  return text;
}

std::string DescribeRaisedError(const RaisedError& error) {
  return "error " + ErrorNumberText(error.Number()) + ": " + error.what();
}

}  // namespace vantrel
