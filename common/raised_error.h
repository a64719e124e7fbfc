#pragma once
// Every failure of the library is a RaisedError: a 32-bit number and a UTF-16 description.
// The library's own messages carry error_number::kLibrary; the facilities it uses keep their own
// numbers.
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/types.h"

namespace vantrel {

namespace error_number {
// The library's own messages (wrong key, bad size descriptor, the attempt bound, ...).
inline constexpr std::uint32_t kLibrary = 0x80040000u;
// Signed 32-bit arithmetic on a length or counter would leave its range.
inline constexpr std::uint32_t kOverflow = 0x8002000Au;
// An index or a count lies outside what its buffer holds.
inline constexpr std::uint32_t kOutOfRange = 0x8002000Bu;
// A buffer could not be allocated.
inline constexpr std::uint32_t kOutOfMemory = 0x8007000Eu;
// The ANSI conversion failed (a platform conversion error).
inline constexpr std::uint32_t kConversion = 0x80070459u;
}  // namespace error_number

class RaisedError : public std::exception {
 public:
  RaisedError(std::uint32_t number, Text description);

  std::uint32_t Number() const noexcept { return number_; }
  const Text& Description() const noexcept { return description_; }
  // The description as UTF-8, for logs and the command line.
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  std::uint32_t number_;
  Text description_;
  std::string utf8_;
};

// Raises one of the library's own messages.
[[noreturn]] void RaiseLibraryError(const Text& description);
[[noreturn]] void RaiseOverflow();
[[noreturn]] void RaiseOutOfRange();
[[noreturn]] void RaiseOutOfMemory();
// The error that a failed allocation becomes, for code that keeps errors instead of raising them.
RaisedError OutOfMemoryError();

// Runs step and gives back what it raised, as a value: its RaisedError, a failed allocation as
// OutOfMemoryError(), or nothing when it returned. For code that keeps each value's error as the
// value's outcome instead of raising it.
template <class Step>
std::optional<RaisedError> ErrorOf(Step&& step) {
  try {
    step();
    return std::nullopt;
  } catch (const RaisedError& e) {
    return e;
  } catch (const std::bad_alloc&) {
    return OutOfMemoryError();
  }
}

// "0x80040000": the number as every front end writes it.
std::string ErrorNumberText(std::uint32_t number);
// "error 0x80040000: <description>", as a failure of one value is reported.
std::string DescribeRaisedError(const RaisedError& error);

}  // namespace vantrel
