// The fast block transform against the reference (working-table) transform, for keys of every
// length from 1 to 200 bytes and many blocks, one at a time, interleaved, and in CBC over whole
// buffers.
#include <gtest/gtest.h>

#include <new>
#include <numeric>
#include <random>

#include "platform/wipe.h"
#include "skipjack/cbc.h"
#include "skipjack/skipjack_block.h"
#include "skipjack/skipjack_fast.h"
#include "test_support.h"
#include "tests/reference/skipjack_reference.h"

namespace vantrel::skipjack {
namespace {

using vantrel::testing::Hex;

Row RandomRow(std::mt19937& gen) {
  return {static_cast<std::uint16_t>(gen()), static_cast<std::uint16_t>(gen()),
          static_cast<std::uint16_t>(gen()), static_cast<std::uint16_t>(gen())};
}

Row PlainEncrypt(const FTable& f, const KeySchedule& key, const Row& in) {
  reference::EncryptTable t{};
  t[0] = in;
  reference::EncryptBlock(f, key, t);
  return t[32];
}

Row PlainDecrypt(const FTable& f, const KeySchedule& key, const Row& in) {
  reference::DecryptTable t{};
  t[32] = in;
  reference::DecryptBlock(f, key, t);
  return t[0];
}

// Keys of every length 1..200, random bytes, plus the all-zero schedule and 128 distinct bytes
// (every step with a table of its own).
std::vector<KeySchedule> TestSchedules() {
  std::mt19937 gen(1);
  std::vector<KeySchedule> out{KeySchedule{}};
  for (int n = 1; n <= 200; ++n) {
    ByteBuffer key(static_cast<std::size_t>(n));
    for (auto& b : key) b = static_cast<std::uint8_t>(gen());
    out.push_back(BuildKeySchedule(key, n));
  }
  KeySchedule distinct;
  std::iota(distinct.begin(), distinct.end(), std::uint8_t{100});
  out.push_back(distinct);
  return out;
}

TEST(FastBlock, MatchesTheWorkingTableTransformForEveryKeyLength) {
  const FTable f = FTableFromHex(kFTableHex);
  std::mt19937 gen(2);
  FoldedKey folded;
  for (const KeySchedule& key : TestSchedules()) {
    FoldKey(f, key, folded);
    for (int b = 0; b < 16; ++b) {
      const Row plain = RandomRow(gen);
      const Row cipher = PlainEncrypt(f, key, plain);
      Row row = plain;
      EncryptRow(folded, row);
      ASSERT_EQ(row, cipher) << "key " << Hex(ByteBuffer(key.begin(), key.end()));
      DecryptRow(folded, row);
      ASSERT_EQ(row, plain);
    }
  }
}

TEST(FastBlock, InterleavedLanesMatchOneBlockAtATime) {
  const FTable f = FTableFromHex(kFTableHex);
  std::mt19937 gen(3);
  FoldedKey folded;
  for (const KeySchedule& key : TestSchedules()) {
    FoldKey(f, key, folded);
    Row enc[kLanes], dec[kLanes];
    for (Row& r : enc) r = RandomRow(gen);
    for (Row& r : dec) r = RandomRow(gen);
    Row expect_enc[kLanes], expect_dec[kLanes];
    for (int i = 0; i < kLanes; ++i) expect_enc[i] = PlainEncrypt(f, key, enc[i]);
    for (int i = 0; i < kLanes; ++i) expect_dec[i] = PlainDecrypt(f, key, dec[i]);
    EncryptRowsLanes(folded, enc);
    DecryptRowsLanes(folded, dec);
    for (int i = 0; i < kLanes; ++i) ASSERT_EQ(enc[i], expect_enc[i]) << "lane " << i;
    for (int i = 0; i < kLanes; ++i) ASSERT_EQ(dec[i], expect_dec[i]) << "lane " << i;
  }
}

// Refolding keeps no table of the earlier key: a short key after one of 128 distinct bytes
// encrypts exactly as a fresh fold of the short key.
TEST(FastBlock, RefoldingReplacesEveryTable) {
  const FTable f = FTableFromHex(kFTableHex);
  const std::vector<KeySchedule> keys = TestSchedules();
  FoldedKey reused, fresh;
  FoldKey(f, keys.back(), reused);
  FoldKey(f, keys[3], reused);
  FoldKey(f, keys[3], fresh);
  EXPECT_EQ(reused.offset, fresh.offset);
  EXPECT_EQ(reused.pool, fresh.pool);
}

// The folded tables hold the schedule: none of them outlives the transform. What may stay is
// the published F-table and the object's bookkeeping.
TEST(FastBlock, DestroyedTransformLeavesNoTable) {
  alignas(FastTransform) unsigned char storage[sizeof(FastTransform)];
  // Padding between the members is never written by the object, so the storage starts zeroed
  // through a wipe that the compiler cannot drop as a store before the object's lifetime.
  vantrel::platform::SecureWipe(storage, sizeof(storage));
  auto* transform = new (storage) FastTransform;
  transform->SetSchedule(TestSchedules().back());
  transform->~FastTransform();
  std::size_t nonzero = 0;
  for (unsigned char b : storage) nonzero += b != 0;
  EXPECT_LE(nonzero, sizeof(FTable) + 2 * sizeof(void*));
}

// CBC over 0..13 blocks covers two groups of decryption lanes and every remainder; 31 to 70, the
// wide groups with a remainder of lanes and single blocks after them.
TEST(FastBlock, CbcMatchesThePlainChainForEveryBlockCount) {
  const FTable f = FTableFromHex(kFTableHex);
  const std::vector<KeySchedule> keys = TestSchedules();
  std::mt19937 gen(4);
  FastTransform fast;
  for (std::size_t k = 0; k < keys.size(); k += 17) {
    fast.SetSchedule(keys[k]);
    for (std::size_t blocks :
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 31, 32, 33, 38, 39, 64, 70}) {
      ByteBuffer plain(8 * blocks);
      for (auto& b : plain) b = static_cast<std::uint8_t>(gen());
      ByteBuffer expect = plain;
      Row chain{};
      for (std::size_t b = 0; b < blocks; ++b) {
        Row in;
        for (int i = 0; i < 4; ++i) {
          in[i] = static_cast<std::uint16_t>(
              (expect[8 * b + 2 * i] << 8 | expect[8 * b + 2 * i + 1]) ^ chain[i]);
        }
        chain = PlainEncrypt(f, keys[k], in);
        for (int i = 0; i < 4; ++i) {
          expect[8 * b + 2 * i] = static_cast<std::uint8_t>(chain[i] >> 8);
          expect[8 * b + 2 * i + 1] = static_cast<std::uint8_t>(chain[i]);
        }
      }
      ByteBuffer buffer = plain;
      EncryptCbc(fast, buffer);
      ASSERT_EQ(Hex(buffer), Hex(expect)) << blocks << " blocks";
      DecryptCbc(fast, buffer);
      ASSERT_EQ(Hex(buffer), Hex(plain)) << blocks << " blocks";
    }
  }
}

}  // namespace
}  // namespace vantrel::skipjack
