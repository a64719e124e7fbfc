#pragma once
// The plain text of `encrypt` under a single-byte code page, taken a slice at a time from UTF-8
// through UTF-16 to the code page's bytes, into a buffer with room for the sealed layout: neither
// the whole UTF-8 input nor its UTF-16 text is ever held beside the bytes.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "common/types.h"
#include "platform/ansi.h"

namespace vantrel::cli {

class PlainBytes {
 public:
  // page must be single-byte (each UTF-16 unit gives at most one byte, each on its own);
  // codepage is its number, for messages.
  PlainBytes(const platform::AnsiCodePage& page, unsigned codepage, bool lossy);

  // Reserves the bytes of a UTF-8 input of this size with room for its sealed layout, which the
  // bytes never outgrow.
  void Expect(std::uint64_t utf8_bytes);
  // The next part of the UTF-8 input, split anywhere. It raises none of DecodePlainText's errors:
  // the first is kept for Finish, so the input can still be read to its end and the key text
  // after it, as when the input was read whole. Cost: one UTF-16 slice of up to 64 Ki units.
  void Append(std::string_view utf8);
  // Ends the input and raises what DecodePlainText raises for the whole of it, if anything: an
  // InputError naming the byte offset of invalid UTF-8, before any other error, then the first
  // character the code page cannot represent (unless lossy), or the conversion's own error.
  void Finish();

  // After a successful Finish: the text's bytes as the code page converts them, and the text's
  // length in UTF-16 units.
  ByteBuffer& Bytes() { return bytes_; }
  std::int64_t Units() const { return units_; }

 private:
  void Decode(std::string_view utf8, bool more_follows);
  void Convert(const Text& slice);

  const platform::AnsiCodePage& page_;
  unsigned codepage_;
  bool lossy_;
  ByteBuffer bytes_;
  std::int64_t units_ = 0;
  // Characters (a surrogate pair counting once) before the slice being converted.
  std::size_t characters_ = 0;
  // Input bytes decoded so far; the end of an unfinished sequence waits in carry_.
  std::uint64_t offset_ = 0;
  std::string carry_;
  Text slice_;
  std::optional<std::uint64_t> invalid_at_;
  std::exception_ptr failure_;
};

}  // namespace vantrel::cli
