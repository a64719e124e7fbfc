// Many independent blocks at once: the fast transform's EncryptMany and DecryptMany (the widest
// vector kernel this processor runs, or the one a run forces; padded groups, the scalar rest) and
// its portable default, held to the reference transform block by block, for counts around the wide
// group's bounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "skipjack/cbc.h"
#include "skipjack/kernels.h"
#include "skipjack/multi_cbc.h"
#include "skipjack/skipjack_avx2.h"
#include "skipjack/skipjack_avx512.h"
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
  const std::size_t counts[] = {0, 1, 7, 8, 31, 32, 33, 64, 65, 70, 96, 127, 128, 135, 200};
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
// One vector kernel's group called directly, its tables built as the fast transform builds them.
struct KernelUnderTest {
  Kernel kernel;
  int lanes;
  std::function<void(const KeySchedule&, Row*, bool)> run;
};

std::vector<KernelUnderTest> VectorKernels() {
  const FTable f = FTableFromHex(kFTableHex);
  return {
      {Kernel::kAvx2, kWideLanes,
       [f](const KeySchedule& key, Row* rows, bool encrypt) {
         auto wide = std::make_unique<WideKey>();
         SetWideFTable(f, *wide);
         SetWideSchedule(key, *wide);
         encrypt ? EncryptWide(*wide, rows) : DecryptWide(*wide, rows);
       }},
      {Kernel::kAvx512, kZmmLanes,
       [f](const KeySchedule& key, Row* rows, bool encrypt) {
         auto zmm = std::make_unique<ZmmKey>();
         SetZmmFTable(f, *zmm);
         SetZmmSchedule(key, *zmm);
         encrypt ? EncryptZmm(*zmm, rows) : DecryptZmm(*zmm, rows);
       }},
  };
}

// Each kernel itself, on the schedule that gives every step bytes of its own and on the all-zero
// one, with every byte value in every plane, so each of the 256 table entries is looked up through
// each row shuffle or permute and blend, and every block position of the group is checked.
TEST(WideBlock, EachVectorKernelMatchesTheReferenceForEveryByteValue) {
  KeySchedule distinct;
  for (std::size_t i = 0; i < distinct.size(); ++i)
    distinct[i] = static_cast<std::uint8_t>(i + 100);
  reference::ReferenceTransform plain;
  int ran = 0;
  for (const KernelUnderTest& k : VectorKernels()) {
    if (!KernelUsable(k.kernel)) continue;
    ++ran;
    for (const KeySchedule& key : {distinct, KeySchedule{}}) {
      plain.SetSchedule(key);
      for (int group = 0; group < 256 / k.lanes; ++group) {
        std::vector<Row> rows(static_cast<std::size_t>(k.lanes));
        for (int r = 0; r < k.lanes; ++r) {
          const int v = group * k.lanes + r;
          for (int w = 0; w < 4; ++w) {
            rows[r][w] =
                static_cast<std::uint16_t>(((v + 64 * w) & 0xFF) << 8 | ((v * 7 + w) & 0xFF));
          }
        }
        std::vector<Row> enc = rows, dec = rows;
        k.run(key, enc.data(), true);
        k.run(key, dec.data(), false);
        for (int r = 0; r < k.lanes; ++r) {
          Row expect_enc = rows[r], expect_dec = rows[r];
          plain.EncryptRow(expect_enc);
          plain.DecryptRow(expect_dec);
          ASSERT_EQ(enc[r], expect_enc)
              << KernelName(k.kernel) << ", group " << group << ", row " << r;
          ASSERT_EQ(dec[r], expect_dec)
              << KernelName(k.kernel) << ", group " << group << ", row " << r;
        }
      }
    }
  }
  if (ran == 0) GTEST_SKIP() << "this processor runs no vector kernel";
}
#endif

// The forcing hook refuses what the processor cannot run and leaves the choice as it was.
TEST(WideBlock, ForcingAKernelTakesOnlyUsableOnes) {
  const Kernel before = ActiveKernel();
  ASSERT_TRUE(KernelUsable(Kernel::kPortable));
  for (const Kernel k : {Kernel::kPortable, Kernel::kAvx2, Kernel::kAvx512}) {
    EXPECT_EQ(ForceKernel(k), KernelUsable(k)) << KernelName(k);
    EXPECT_EQ(ActiveKernel(), KernelUsable(k) ? k : Kernel::kPortable) << KernelName(k);
    ForceKernel(Kernel::kPortable);
  }
  ForceKernel(before);
  EXPECT_EQ(ActiveKernel(), before);
}

// ctest runs this suite once per kernel, named by VANTREL_TEST_KERNEL, so that every path this
// processor can run is held to the reference; a kernel it cannot run skips the whole run.
class ForcedKernel : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* name = std::getenv("VANTREL_TEST_KERNEL");
    if (name == nullptr || *name == '\0') return;
    for (const Kernel k : {Kernel::kPortable, Kernel::kAvx2, Kernel::kAvx512}) {
      if (std::string_view(name) != KernelName(k)) continue;
      if (!ForceKernel(k)) GTEST_SKIP() << "this processor does not run the " << name << " kernel";
      return;
    }
    FAIL() << "VANTREL_TEST_KERNEL names no kernel: " << name;
  }
};
[[maybe_unused]] ::testing::Environment* const kForcedKernel =
    ::testing::AddGlobalTestEnvironment(new ForcedKernel);

}  // namespace
}  // namespace vantrel::skipjack
