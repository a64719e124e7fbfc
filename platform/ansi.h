#pragma once
// The ANSI conversion: texts to bytes and back through the system's default ANSI code page.
// Natively the stand-in is Windows code page 1252, exactly as Windows maps it
// (platform/code_pages.h has the other code pages).
#include <cstdint>
#include <span>
#include <string_view>

#include "common/types.h"

namespace vantrel::platform {

class AnsiCodePage {
 public:
  virtual ~AnsiCodePage() = default;
  // Characters the code page cannot represent become their best fit or the platform's substitute
  // ("?"), one code unit at a time.
  // Raises a RaisedError when the platform conversion itself fails.
  virtual ByteBuffer ToBytes(std::u16string_view text) const = 0;
  virtual Text ToText(std::span<const std::uint8_t> bytes) const = 0;
  // True when every byte is one character and back, so a round trip of any bytes is exact.
  virtual bool IsSingleByte() const = 0;
};

// The system's default ANSI code page; stateless, safe from any thread.
const AnsiCodePage& SystemAnsiCodePage();

// Code page 1252 as Windows maps it, on every platform (the CLI uses it to name lost characters).
const AnsiCodePage& CodePage1252();

// True when code page 1252 maps c to a byte (and back to c).
bool RepresentableIn1252(char16_t c);

}  // namespace vantrel::platform
