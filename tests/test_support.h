#pragma once
// Deterministic stand-ins for the platform services, and hex helpers for failure messages; the
// tests and the benchmarks share them.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/raised_error.h"
#include "common/types.h"
#include "platform/ansi.h"
#include "platform/random.h"
#include "platform/services.h"

namespace vantrel::testing {

// Counts the re-seeds (one per sealing); the re-seeds listed in failing_reseeds (counting from 1)
// raise a random-source error instead.
class CountingReseeds : public platform::UniformSource {
 public:
  explicit CountingReseeds(std::vector<int> failing_reseeds)
      : failing_reseeds_(std::move(failing_reseeds)) {}
  void Reseed() override {
    ++reseeds;
    if (std::find(failing_reseeds_.begin(), failing_reseeds_.end(), reseeds) !=
        failing_reseeds_.end()) {
      throw RaisedError(0x80070001u, u"random source failed on purpose");
    }
  }
  std::int64_t reseeds = 0;

 private:
  std::vector<int> failing_reseeds_;
};

// Returns the given numbers in order, then starts over.
class ScriptedSource final : public CountingReseeds {
 public:
  explicit ScriptedSource(std::vector<float> values = {0.25f, 0.75f},
                          std::vector<int> failing_reseeds = {})
      : CountingReseeds(std::move(failing_reseeds)), values_(std::move(values)) {}
  float NextUniform() override {
    const float v = values_[next_ % values_.size()];
    ++next_;
    return v;
  }

 private:
  std::vector<float> values_;
  std::size_t next_ = 0;
};

// Uniform values in [0, 1) with 24 random bits each, from a seeded generator: the same seed gives
// the same draws on every platform.
class SeededSource final : public CountingReseeds {
 public:
  explicit SeededSource(std::uint64_t seed = 0, std::vector<int> failing_reseeds = {})
      : CountingReseeds(std::move(failing_reseeds)), gen_(seed) {}
  void Start(std::uint64_t seed) { gen_.seed(seed); }
  float NextUniform() override { return static_cast<float>(gen_() >> 40) * (1.0f / 16777216.0f); }

 private:
  std::mt19937_64 gen_;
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

// A multi-byte-like code page that has no character for byte 0x81: it becomes "?" on the way to
// a text, so a cipher text holding that byte changes without changing its length.
class LossyByteCodePage final : public platform::AnsiCodePage {
 public:
  ByteBuffer ToBytes(std::u16string_view text) const override {
    ByteBuffer out;
    for (char16_t c : text) out.push_back(c < 0x100 ? static_cast<std::uint8_t>(c) : '?');
    return out;
  }
  Text ToText(std::span<const std::uint8_t> bytes) const override {
    Text out;
    for (std::uint8_t b : bytes) out.push_back(b == 0x81 ? u'?' : b);
    return out;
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

// "0A 1B ..." for failure messages; compact gives "0a1b...", as reference vectors are written.
inline std::string Hex(const std::vector<std::uint8_t>& bytes, bool compact = false) {
  const char* digits = compact ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    if (!out.empty() && !compact) out.push_back(' ');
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
