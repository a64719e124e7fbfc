#pragma once
// Deterministic stand-ins for the platform services, and hex helpers for failure messages.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/raised_error.h"
#include "common/types.h"
#include "platform/ansi.h"
#include "platform/random.h"
#include "platform/services.h"

namespace vantrel::testing {

// Returns the given numbers in order, then starts over; counts the re-seeds.
class ScriptedSource final : public platform::UniformSource {
 public:
  explicit ScriptedSource(std::vector<float> values = {0.25f, 0.75f})
      : values_(std::move(values)) {}
  void Reseed() override { ++reseeds; }
  float NextUniform() override {
    const float v = values_[next_ % values_.size()];
    ++next_;
    return v;
  }
  int reseeds = 0;

 private:
  std::vector<float> values_;
  std::size_t next_ = 0;
};

// Code page 1252 whose conversions can be made to fail: a conversion with a number listed in
// fail_calls (counting both directions from 1) raises the conversion error.
class FlakyCodePage final : public platform::AnsiCodePage {
 public:
  ByteBuffer ToBytes(std::u16string_view text) const override {
    Count();
    return platform::CodePage1252().ToBytes(text);
  }
  Text ToText(std::span<const std::uint8_t> bytes) const override {
    Count();
    return platform::CodePage1252().ToText(bytes);
  }
  bool IsSingleByte() const override { return single_byte; }

  std::vector<int> fail_calls;
  bool fail_all = false;
  bool single_byte = true;
  mutable int calls = 0;

 private:
  void Count() const {
    ++calls;
    if (fail_all || std::find(fail_calls.begin(), fail_calls.end(), calls) != fail_calls.end()) {
      throw RaisedError(error_number::kConversion, u"conversion failed on purpose");
    }
  }
};

// A double-byte stand-in: every character above U+007F becomes two bytes, so a key text can
// convert to more bytes than it has characters; ToText maps bytes one to one.
class DoubleByteCodePage final : public platform::AnsiCodePage {
 public:
  ByteBuffer ToBytes(std::u16string_view text) const override {
    ByteBuffer out;
    for (char16_t c : text) {
      if (c < 0x80) {
        out.push_back(static_cast<std::uint8_t>(c));
      } else {
        out.push_back(static_cast<std::uint8_t>(0x80 | (c >> 8)));
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
      }
    }
    return out;
  }
  Text ToText(std::span<const std::uint8_t> bytes) const override {
    return Text(bytes.begin(), bytes.end());
  }
  bool IsSingleByte() const override { return false; }
};

// A code page that yields no bytes at all, so key texts convert to too few bytes.
class EmptyCodePage final : public platform::AnsiCodePage {
 public:
  ByteBuffer ToBytes(std::u16string_view) const override { return {}; }
  Text ToText(std::span<const std::uint8_t>) const override { return {}; }
  bool IsSingleByte() const override { return false; }
};

inline std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

inline ByteBuffer FromHex(const std::string& hex) {
  ByteBuffer out;
  for (std::size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

inline ByteBuffer Bytes(const std::string& s) {
  return ByteBuffer(s.begin(), s.end());
}

}  // namespace vantrel::testing
