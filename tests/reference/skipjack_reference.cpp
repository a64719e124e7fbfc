/*
 * Runs the cipher one step at a time over a table of rows, so every intermediate state stays
 * readable. EncryptBlock fills the table downwards from row 0 and DecryptBlock climbs back from
 * row 32; ReferenceTransform wraps each in a local table and copies only the end row back into the
 * caller's block. ReferenceSkipjack plugs that transform into clsSkipjack, while
 * StraightforwardEncriptar retries whole encryptions on whichever cipher it is given.
 */
#include "tests/reference/skipjack_reference.h"

#include <memory>

#include "common/raised_error.h"
#include "common/utf.h"

namespace vantrel::reference {
namespace {

// Rule A covers steps 1-8 and 17-24, rule B steps 9-16 and 25-32.
constexpr bool IsRuleA(int step) {
  // Steps count from 1: step 8 gives 7 / 8 = 0 and step 17 gives 16 / 8 = 2, both even, while step
  // 9 gives 1.
  return ((step - 1) / 8) % 2 == 0;
}

// Four Feistel rounds over the two bytes of w, each using one of the four bytes at cv. Only the
// last two bytes computed are returned, which is all GInverse needs.
std::uint16_t G(const FTable& f, const std::uint8_t* cv, std::uint16_t w) {
  const std::uint8_t g1 = w >> 8;
  const std::uint8_t g2 = w & 0xFF;
  const std::uint8_t g3 = f[g2 ^ cv[0]] ^ g1;
  const std::uint8_t g4 = f[g3 ^ cv[1]] ^ g2;
  const std::uint8_t g5 = f[g4 ^ cv[2]] ^ g3;
  const std::uint8_t g6 = f[g5 ^ cv[3]] ^ g4;
  return static_cast<std::uint16_t>((g5 << 8) | g6);
}

// Solves G's four equations from last to first: g5 and g6 give g4, then g3, g2 and g1. The table
// is looked up forwards here too, so no inverse table is needed.
std::uint16_t GInverse(const FTable& f, const std::uint8_t* cv, std::uint16_t w) {
  const std::uint8_t g5 = w >> 8;
  const std::uint8_t g6 = w & 0xFF;
  const std::uint8_t g4 = f[g5 ^ cv[3]] ^ g6;
  const std::uint8_t g3 = f[g4 ^ cv[2]] ^ g5;
  const std::uint8_t g2 = f[g3 ^ cv[1]] ^ g4;
  const std::uint8_t g1 = f[g2 ^ cv[0]] ^ g3;
  return static_cast<std::uint16_t>((g1 << 8) | g2);
}

}  // namespace

void EncryptBlock(const FTable& f, const KeySchedule& key, EncryptTable& table) noexcept {
  for (int j = 1; j <= 32; ++j) {
    const Row& in = table[j - 1];
    Row& out = table[j];
    // Step 1 reads schedule bytes 0 to 3, step 32 bytes 124 to 127.
    const std::uint16_t g = G(f, &key[4 * (j - 1)], in[0]);
    const auto counter = static_cast<std::uint16_t>(j);
    if (IsRuleA(j)) {
      out = {static_cast<std::uint16_t>(g ^ in[3] ^ counter), g, in[1], in[2]};
    } else {
      out = {in[3], g, static_cast<std::uint16_t>(in[0] ^ in[1] ^ counter), in[2]};
    }
  }
}

void DecryptBlock(const FTable& f, const KeySchedule& key, DecryptTable& table) noexcept {
  for (int j = 32; j >= 1; --j) {
    const Row& in = table[j];
    Row& out = table[j - 1];
    const auto counter = static_cast<std::uint16_t>(j);
    // Both rules leave G's output in word 1, so the old word 0 is recovered the same way for
    // either.
    const std::uint16_t w1 = GInverse(f, &key[4 * (j - 1)], in[1]);
    if (IsRuleA(j)) {
      // Word 0 was g ^ old word 3 ^ counter and word 1 is g, so XORing both with the counter
      // leaves old word 3.
      out = {w1, in[2], in[3], static_cast<std::uint16_t>(in[0] ^ in[1] ^ counter)};
    } else {
      // Word 2 was old word 0 ^ old word 1 ^ counter, so w1 has to be known before old word 1 can
      // be.
      out = {w1, static_cast<std::uint16_t>(in[2] ^ w1 ^ counter), in[3], in[0]};
    }
  }
}

void ReferenceTransform::EncryptRow(Row& block) const noexcept {
  EncryptTable table{};
  table[0] = block;
  EncryptBlock(f_, schedule_, table);
  block = table[32];
}

void ReferenceTransform::DecryptRow(Row& block) const noexcept {
  DecryptTable table{};
  table[32] = block;
  DecryptBlock(f_, schedule_, table);
  block = table[0];
}

void ReferenceTransform::EncryptLanes(Row* blocks) const noexcept {
  // The caller must supply kLanes consecutive rows.
  for (int i = 0; i < skipjack::kLanes; ++i) EncryptRow(blocks[i]);
}

void ReferenceTransform::DecryptLanes(Row* blocks) const noexcept {
  for (int i = 0; i < skipjack::kLanes; ++i) DecryptRow(blocks[i]);
}

ReferenceSkipjack::ReferenceSkipjack(platform::Services services)
    : clsSkipjack(services, std::make_unique<ReferenceTransform>()) {}

// A max_attempts of zero or less raises the error without encrypting anything.
Text StraightforwardEncriptar(clsSkipjack& cipher, const Text& text, const Text& key,
                              std::int32_t max_attempts) {
  for (std::int32_t attempt = 0; attempt < max_attempts; ++attempt) {
    Text candidate = cipher.EncryptString(text, key);
    if (candidate.find(u'\0') == Text::npos) return candidate;
  }
  RaiseLibraryError(u"gave up after " + Utf16Number(max_attempts) + u" attempts");
}

}  // namespace vantrel::reference
