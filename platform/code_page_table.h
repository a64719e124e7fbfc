#pragma once
// A Windows ANSI code page held as lookup tables: one entry per UTF-16 code unit one way, per byte
// and per lead/trail pair the other way. Conversion goes one code unit, one byte or one pair at a
// time, as Windows converts these code pages.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/ansi.h"

namespace vantrel::platform {

class CodePageTable final : public AnsiCodePage {
 public:
  // A code unit's bytes: one byte below 0x100, else lead byte * 256 + trail byte.
  using Bytes = std::uint16_t;

  CodePageTable(std::vector<Bytes> unit_to_bytes, std::array<char16_t, 256> byte_to_unit,
                std::array<bool, 256> lead, std::vector<char16_t> pair_to_unit);

  ByteBuffer ToBytes(std::u16string_view text) const override;
  Text ToText(std::span<const std::uint8_t> bytes) const override;
  bool IsSingleByte() const override { return pair_to_unit_.empty(); }

 private:
  std::vector<Bytes> unit_to_bytes_;  // 65536 entries
  std::array<char16_t, 256> byte_to_unit_;
  std::array<bool, 256> lead_;
  std::vector<char16_t> pair_to_unit_;  // 65536 entries by lead * 256 + trail; empty: single-byte
};

// Where the conversion library and Windows disagree, Windows wins: these entries replace what the
// library gives (from: a code unit, or a byte or pair as CodePageTable::Bytes; to: the other side).
struct CodePageException {
  std::uint16_t from;
  std::uint16_t to;
};
struct CodePageExceptions {
  unsigned codepage;
  std::span<const CodePageException> to_bytes;
  std::span<const CodePageException> to_text;
};
std::span<const CodePageExceptions> WindowsExceptions();

// Builds code page N's tables from the conversion library, with or without the exceptions (the
// comparison with Windows needs both). Returns nullptr for an unsupported N; raises a RaisedError
// when the library lacks the code page.
std::unique_ptr<CodePageTable> BuildCodePageTable(unsigned codepage, bool with_exceptions = true);

}  // namespace vantrel::platform
