// Many independent blocks at once: the fast transform's EncryptMany and DecryptMany (the wide
// kernel where this processor has AVX2, padded groups, the scalar rest) and its portable default,
// held to the reference transform block by block, for counts around the wide group's bounds.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "skipjack/cbc.h"
#include "skipjack/multi_cbc.h"
#include "skipjack/skipjack_avx2.h"
#include "skipjack/skipjack_block.h"
#include "skipjack/skipjack_fast.h"
#include "test_support.h"
#include "tests/reference/skipjack_reference.h"

namespace vantrel::skipjack {
namespace {

const std::uint8_t kKey10[10] = {0x00, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
const Row kPlain = {0x3322, 0x1100, 0xDDCC, 0xBBAA};
const Row kCipher = {0x2587, 0xCAE2, 0x7A12, 0xD300};

// The 10-byte key of the published answer, a 1-character key and one of 131 characters (longer
// than the schedule, all schedule bytes distinct but three).
std::vector<KeySchedule> Schedules() {
  const std::uint8_t one[1] = {0xA5};
  std::vector<std::uint8_t> longest(131);
  for (std::size_t i = 0; i < longest.size(); ++i)
    longest[i] = static_cast<std::uint8_t>(3 * i + 1);
  return {BuildKeySchedule(kKey10, 10), BuildKeySchedule(one, 1),
          BuildKeySchedule(longest, static_cast<std::int32_t>(longest.size()))};
}

std::vector<Row> RandomRows(std::size_t n, std::mt19937& gen) {
  std::vector<Row> rows(n);
  for (Row& r : rows) {
    for (auto& w : r) w = static_cast<std::uint16_t>(gen());
  }
  return rows;
}

// Which EncryptMany / DecryptMany to run: the transform's own, or the default it falls back to.
enum class Path { kOwn, kPortable };

void RunMany(const FastTransform& t, Path path, bool encrypt, Row* rows, std::size_t n) {
  if (path == Path::kOwn) {
    encrypt ? t.EncryptMany(rows, n) : t.DecryptMany(rows, n);
  } else {
    encrypt ? t.BlockTransform::EncryptMany(rows, n) : t.BlockTransform::DecryptMany(rows, n);
  }
}

TEST(WideBlock, ManyBlocksMatchTheReferenceOneByOneAndRoundTrip) {
  const std::size_t counts[] = {0, 1, 7, 8, 31, 32, 33, 64, 70, 96, 127, 135};
  constexpr std::size_t kGuard = 3;  // rows past the count, which must stay as they were
  std::mt19937 gen(11);
  FastTransform fast;
  reference::ReferenceTransform plain;
  for (const KeySchedule& key : Schedules()) {
    fast.SetSchedule(key);
    plain.SetSchedule(key);
    for (const Path path : {Path::kOwn, Path::kPortable}) {
      for (const std::size_t n : counts) {
        SCOPED_TRACE(::testing::Message() << "key " << int{key[0]} << ", count " << n << ", "
                                          << (path == Path::kOwn ? "own" : "portable"));
        const std::vector<Row> original = RandomRows(n + kGuard, gen);
        std::vector<Row> expect_enc = original, expect_dec = original;
        for (std::size_t i = 0; i < n; ++i) {
          plain.EncryptRow(expect_enc[i]);
          plain.DecryptRow(expect_dec[i]);
        }
        std::vector<Row> rows = original;
        RunMany(fast, path, true, rows.data(), n);
        ASSERT_EQ(rows, expect_enc);
        RunMany(fast, path, false, rows.data(), n);
        ASSERT_EQ(rows, original);
        RunMany(fast, path, false, rows.data(), n);
        ASSERT_EQ(rows, expect_dec);
      }
    }
  }
}

TEST(WideBlock, PublishedKnownAnswerInEveryPosition) {
  FastTransform fast;
  fast.SetSchedule(BuildKeySchedule(kKey10, 10));
  std::vector<Row> rows(2 * kWideLanes + 9, kPlain);
  fast.EncryptMany(rows.data(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], kCipher) << "block " << i;
  fast.DecryptMany(rows.data(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], kPlain) << "block " << i;
}

// The multi-value kernel's gathered groups end inside buffers here, and the last one part full:
// every buffer still opens as its own chain does alone.
TEST(WideBlock, ManyBuffersOpenAsTheirOwnChainsAcrossGroups) {
  FastTransform fast;
  fast.SetSchedule(Schedules()[2]);
  std::mt19937 gen(12);
  std::vector<ByteBuffer> buffers, expected;
  for (int i = 0; i < 40; ++i) {
    ByteBuffer bytes(8 * (i % 3 == 0 ? 14 : 1 + gen() % 40));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
    buffers.push_back(bytes);
    DecryptCbc(fast, bytes);
    expected.push_back(bytes);
  }
  std::vector<std::span<std::uint8_t>> spans(buffers.begin(), buffers.end());
  DecryptCbcMany(fast, spans);
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    EXPECT_EQ(testing::Hex(buffers[i]), testing::Hex(expected[i])) << "buffer " << i;
  }
}

#if VANTREL_SKIPJACK_WIDE
// The kernel itself, on the schedule that gives every step bytes of its own and on the all-zero
// one, with every byte value in every plane, so each of the 256 table entries is looked up through
// each row shuffle and blend.
TEST(WideBlock, KernelMatchesTheReferenceForEveryByteValue) {
  if (!AvxKernelUsable()) GTEST_SKIP() << "this processor has no AVX2";
  KeySchedule distinct;
  for (std::size_t i = 0; i < distinct.size(); ++i)
    distinct[i] = static_cast<std::uint8_t>(i + 100);
  const FTable f = FTableFromHex(kFTableHex);
  reference::ReferenceTransform plain;
  for (const KeySchedule& key : {distinct, KeySchedule{}}) {
    WideKey wide;
    SetWideFTable(f, wide);
    SetWideSchedule(key, wide);
    plain.SetSchedule(key);
    for (int group = 0; group < 8; ++group) {
      Row rows[kWideLanes], expect_enc[kWideLanes], expect_dec[kWideLanes];
      for (int r = 0; r < kWideLanes; ++r) {
        const int v = group * kWideLanes + r;
        for (int w = 0; w < 4; ++w) {
          rows[r][w] =
              static_cast<std::uint16_t>(((v + 64 * w) & 0xFF) << 8 | ((v * 7 + w) & 0xFF));
        }
        expect_enc[r] = expect_dec[r] = rows[r];
        plain.EncryptRow(expect_enc[r]);
        plain.DecryptRow(expect_dec[r]);
      }
      Row enc[kWideLanes], dec[kWideLanes];
      std::copy(rows, rows + kWideLanes, enc);
      std::copy(rows, rows + kWideLanes, dec);
      EncryptWide(wide, enc);
      DecryptWide(wide, dec);
      for (int r = 0; r < kWideLanes; ++r) {
        ASSERT_EQ(enc[r], expect_enc[r]) << "group " << group << ", row " << r;
        ASSERT_EQ(dec[r], expect_dec[r]) << "group " << group << ", row " << r;
      }
    }
  }
}
#endif

}  // namespace
}  // namespace vantrel::skipjack
