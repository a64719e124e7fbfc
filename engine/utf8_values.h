#pragma once
// Cipher buffers opened to UTF-8 plain texts, one or many at a time: what libvantrel and the
// database functions hand their callers. Under a double-byte code page a buffer is read as the DLL
// reads a cipher text, as characters of the code page first, since bytes to characters and back
// is not always the same bytes there.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"
#include "component/clsVantrel.h"
#include "platform/services.h"

namespace vantrel::engine {

// Opens one cipher buffer on object under key (already checked: engine/key_rules.h) and returns
// the plain text as UTF-8. Raises the RaisedError that Desencriptar raises for that value.
std::string OpenToUtf8(clsVantrel& object, const platform::AnsiCodePage& ansi,
                       std::span<const std::uint8_t> cipher, const Text& key);

// Every value's result of OpenManyToUtf8: error 0 and the plain text, or the error's number and
// its description as UTF-8. The texts are packed into one buffer per chunk of values rather than
// an allocation each, and wiped when the outcomes are destroyed.
class Utf8Outcomes {
 public:
  Utf8Outcomes() = default;
  ~Utf8Outcomes();
  Utf8Outcomes(Utf8Outcomes&&) = default;
  Utf8Outcomes& operator=(Utf8Outcomes&&) = default;

  std::size_t size() const { return entries_.size(); }
  std::uint32_t Error(std::size_t i) const { return entries_[i].error; }
  std::string_view Text(std::size_t i) const { return {entries_[i].text, entries_[i].length}; }
  // The sum of every text's length.
  std::size_t TextBytes() const;

 private:
  friend Utf8Outcomes OpenManyToUtf8(platform::Services,
                                     std::span<const std::span<const std::uint8_t>>,
                                     const vantrel::Text&, unsigned, bool);
  struct Entry {
    std::uint32_t error = 0;
    const char* text = nullptr;
    std::size_t length = 0;
  };
  std::vector<Entry> entries_;
  // A deque, so the chunks already in place stay where their entries point as others arrive.
  std::deque<std::string> chunks_;
};

// Opens every buffer as OpenToUtf8 would, each value alone: a failing value does not stop the
// others. jobs: threads (0: one per core; at most kMostJobs, see CheckedJobs), each with a cipher
// object of its own made from services. Under a single-byte code page the plain bytes go straight
// to UTF-8. Raises only what stops the whole call (lack of memory).
// With page_bytes under a single-byte code page, the plain texts stay the code page's bytes, for a
// caller that makes its own characters of them (error descriptions are UTF-8 still); under a
// double-byte page it changes nothing.
Utf8Outcomes OpenManyToUtf8(platform::Services services,
                            std::span<const std::span<const std::uint8_t>> ciphers,
                            const vantrel::Text& key, unsigned jobs, bool page_bytes = false);

}  // namespace vantrel::engine
