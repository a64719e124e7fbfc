#pragma once
// The encodings an export arrives in: UTF-8, UTF-16LE (what `bcp -w` writes) and the ANSI code
// page (what Access writes by default), each turned into UTF-8 as it is read, so the batch reads
// one encoding. Under an ANSI code page each byte becomes the character Windows maps it to, every
// byte included, so the characters of a cipher text exported as text are its bytes again.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/batch.h"
#include "engine/value_forms.h"

namespace vantrel::engine {

class Utf8Source final : public ByteSource {
 public:
  // first holds bytes of the input already read before source's; ansi is the code page's table
  // (for kAnsi, a single-byte code page). A UTF-16LE byte order mark becomes UTF-8's.
  Utf8Source(ByteSource& source, InputEncoding encoding, const ByteToUtf8* ansi, std::string first);
  // Raises InputError for UTF-16LE that cannot be read (a lone surrogate, an odd byte at the end).
  std::size_t Read(std::span<char> buffer) override;
  // Unknown: the UTF-8 is not as long as the input.
  std::optional<std::uint64_t> Size() const override { return std::nullopt; }

 private:
  bool Fill();
  void AppendUtf16(std::string_view bytes, bool at_end);

  ByteSource& source_;
  const InputEncoding encoding_;
  const ByteToUtf8* ansi_;
  std::string raw_;  // input bytes not yet converted
  std::string out_;
  std::size_t out_used_ = 0;
  std::uint64_t offset_ = 0;  // of raw_'s first byte in the input
  bool started_ = false;
  bool at_end_ = false;
};

}  // namespace vantrel::engine
