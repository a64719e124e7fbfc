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
#include "engine/value_forms.h"
#include "platform/services.h"

namespace vantrel::engine {

// Opens one cipher buffer on object under key (already checked: engine/key_rules.h) and returns
// the plain text as UTF-8. Raises the RaisedError that Desencriptar raises for that value.
std::string OpenToUtf8(clsVantrel& object, const platform::AnsiCodePage& ansi,
                       std::span<const std::uint8_t> cipher, const Text& key);

// Opens one cipher text exactly as Desencriptar does (its characters to the code page's bytes,
// those opened, the plain bytes back to characters), but through the many-value opening of one
// buffer, whose lanes and vector kernels the designed single call does not take. Raises what
// Desencriptar raises.
Text OpenText(clsVantrel& object, const platform::AnsiCodePage& ansi, const Text& cipher,
              const Text& key);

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
                                     const vantrel::Text&, unsigned);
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
Utf8Outcomes OpenManyToUtf8(platform::Services services,
                            std::span<const std::span<const std::uint8_t>> ciphers,
                            const vantrel::Text& key, unsigned jobs);

// Where OpenManyPlainBytes takes each value's cipher buffer from, so that a front end hands its
// values over as they are and any conversion of them runs on the pool's threads.
class CipherSource {
 public:
  virtual std::size_t size() const = 0;
  // About how many bytes value i's cipher buffer has, to size the storage they are packed in.
  virtual std::size_t SizeHint(std::size_t i) const = 0;
  // Appends value i's cipher buffer to out. Called on the pool's threads, for different values at
  // once; a RaisedError it raises is that value's outcome alone.
  virtual void Append(std::size_t i, ByteBuffer& out) const = 0;

 protected:
  ~CipherSource() = default;
};

// Cipher buffers the caller holds, handed over as they are.
class CipherSpans final : public CipherSource {
 public:
  explicit CipherSpans(std::span<const std::span<const std::uint8_t>> ciphers)
      : ciphers_(ciphers) {}
  std::size_t size() const override { return ciphers_.size(); }
  std::size_t SizeHint(std::size_t i) const override { return ciphers_[i].size(); }
  void Append(std::size_t i, ByteBuffer& out) const override {
    out.insert(out.end(), ciphers_[i].begin(), ciphers_[i].end());
  }

 private:
  std::span<const std::span<const std::uint8_t>> ciphers_;
};

// What OpenManyPlainBytes hands each value's result to. text is the plain text as the code page's
// bytes when error is 0, otherwise the error's description as UTF-8; it stays valid until the call
// returns, and is wiped then.
class PlainDestination {
 public:
  // Once for each value, on the pool's threads as the values are opened (different values at once).
  virtual void Measure(std::size_t i, std::uint32_t error, std::span<const std::uint8_t> text) = 0;
  // On the caller's thread, for each chunk of values in input order as soon as its values are
  // measured, while later chunks are still being opened: true when room for the results of
  // [first, first + count) is made now, so they are written at once; false (the default) to write
  // them after Reserve. What it raises ends the call.
  virtual bool Place(std::size_t first, std::size_t count) {
    static_cast<void>(first);
    static_cast<void>(count);
    return false;
  }
  // Once, on the caller's thread, when every value has been measured and placed: the place to
  // make room for the results not yet placed in few allocations. What it raises ends the call.
  virtual void Reserve() = 0;
  // Once for each value after its chunk is placed or after Reserve, on the pool's threads
  // (different values at once).
  virtual void Write(std::size_t i, std::uint32_t error, std::span<const std::uint8_t> text) = 0;

 protected:
  ~PlainDestination() = default;
};

// Opens every value of ciphers under key (already checked) as OpenToUtf8 would, each value alone,
// under a single-byte code page, on jobs threads (0: one per core; at most kMostJobs). The cipher
// buffers are packed into one buffer per chunk of values and opened in place there, so a value
// costs no allocation of its own, and the front end writes each result straight where it goes.
// Raises what stops the whole call (lack of memory, what Reserve raises); std::logic_error under
// a double-byte code page.
void OpenManyPlainBytes(platform::Services services, const CipherSource& ciphers,
                        const vantrel::Text& key, unsigned jobs, PlainDestination& destination);

// The length of the UTF-8 form of bytes of table's code page, as AppendBytesAsUtf8 makes it.
std::size_t Utf8Length(const ByteToUtf8& table, std::span<const std::uint8_t> bytes);
// Writes that UTF-8 form at out, exactly Utf8Length(table, bytes) bytes and nothing past them;
// returns the end.
char* WriteUtf8(const ByteToUtf8& table, std::span<const std::uint8_t> bytes, char* out);

}  // namespace vantrel::engine
