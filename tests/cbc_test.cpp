// CBC over a whole buffer: where decryption may group its lanes, and what a block hook sees.
#include "skipjack/cbc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "skipjack/skipjack_fast.h"
#include "test_support.h"

namespace vantrel::skipjack {
namespace {

using vantrel::testing::Hex;

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kLargest = 0x7FFFFFF8;  // the longest cipher buffer, 2^31 - 8 bytes

// Near 2^31 a sum such as off + 256 leaves the 32-bit range; counts of remaining bytes do not.
TEST(Cbc, GroupsOnlyWhereTheirBlocksRemainAndNoneIsDue) {
  struct Case {
    std::int64_t off, total, due;
    int widest, blocks;
  };
  constexpr int kWide = kWideLanes;
  const Case cases[] = {
      {0, 48, kNever, kLanes, kLanes},
      {0, 40, kNever, kLanes, 1},
      {0, 48, 41, kLanes, kLanes},  // the last block of the group lies at 40, before the due one
      {0, 48, 40, kLanes, 1},
      {8, 48, kNever, kLanes, 1},
      {0, 256, kNever, kLanes, kLanes},
      {kLargest - 48, kLargest, kLargest + 1, kLanes, kLanes},
      {kLargest - 40, kLargest, kLargest + 1, kLanes, 1},
      {kLargest - 24, kLargest, kLargest + 1, kLanes, 1},
      {kLargest - 8, kLargest, kLargest + 1, kLanes, 1},
      {kLargest - 48, kLargest, kLargest - 8, kLanes, 1},
      {kLargest - 48, kLargest, kNever, kLanes, kLanes},
      {kLargest - 40, kLargest, kNever, kLanes, 1},
      // A wide group where all its blocks remain before the due one, else six, else one.
      {0, 256, kNever, kWide, kWide},
      {0, 248, kNever, kWide, kLanes},
      {0, 256, 249, kWide, kWide},
      {0, 256, 248, kWide, kLanes},
      {0, 256, 40, kWide, 1},
      {0, 40, kNever, kWide, 1},
      {kLargest - 256, kLargest, kLargest + 1, kWide, kWide},
      {kLargest - 248, kLargest, kLargest + 1, kWide, kLanes},
      {kLargest - 256, kLargest, kLargest - 8, kWide, kLanes},
      {kLargest - 256, kLargest, kNever, kWide, kWide},
      {kLargest - 40, kLargest, kNever, kWide, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BlocksInStep(c.off, c.total, c.due, c.widest), c.blocks)
        << "off " << c.off << ", total " << c.total << ", due " << c.due << ", widest " << c.widest;
  }
}

ByteBuffer SwappedPairs(ByteBuffer bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

// Asks for calls at a random walk of offsets; at each call checks that exactly the blocks up to
// and including the one at off are written, as the chain would have them one at a time.
class WatchingHook final : public BlockHook {
 public:
  WatchingHook(const ByteBuffer& buffer, ByteBuffer before, ByteBuffer after, unsigned seed,
               unsigned max_gap)
      : buffer_(buffer),
        before_(SwappedPairs(before)),
        after_(SwappedPairs(after)),
        gen_(seed),
        max_gap_(max_gap) {}

  std::int64_t Due() const noexcept override { return due_; }
  void After(std::int64_t off) override {
    calls.push_back(off);
    ByteBuffer expected(after_.begin(), after_.begin() + off + 8);
    expected.insert(expected.end(), before_.begin() + off + 8, before_.end());
    EXPECT_EQ(Hex(buffer_), Hex(expected)) << "at " << off;
    due_ = off + 1 + static_cast<std::int64_t>(gen_() % max_gap_);
  }

  std::vector<std::int64_t> calls;

 private:
  const ByteBuffer& buffer_;
  ByteBuffer before_, after_;
  std::mt19937 gen_;
  unsigned max_gap_;
  std::int64_t due_ = 0;
};

// The offsets of the calls a one-block-at-a-time loop makes under the same walk.
std::vector<std::int64_t> ExpectedCalls(std::size_t size, unsigned seed, unsigned max_gap) {
  std::mt19937 gen(seed);
  std::vector<std::int64_t> calls;
  std::int64_t due = 0;
  for (std::int64_t off = 0; off < static_cast<std::int64_t>(size); off += 8) {
    if (off < due) continue;
    calls.push_back(off);
    due = off + 1 + static_cast<std::int64_t>(gen() % max_gap);
  }
  return calls;
}

TEST(Cbc, HookSeesEveryDueBlockAndNothingWrittenBeforeItsTurn) {
  FastTransform transform;
  transform.SetSchedule(BuildKeySchedule(std::vector<std::uint8_t>{7, 1, 9}, 3));
  std::mt19937 gen(8);
  // Gaps of up to 15 blocks leave room for six-block groups only; of up to 150, for wide ones.
  for (const unsigned max_gap : {120u, 1200u}) {
    for (std::size_t blocks : {2, 6, 7, 13, 64, 301}) {
      for (unsigned seed = 0; seed < 4; ++seed) {
        ByteBuffer plain(8 * blocks);
        for (auto& b : plain) b = static_cast<std::uint8_t>(gen());
        ByteBuffer cipher = plain;
        EncryptCbc(transform, cipher);

        ByteBuffer buffer = plain;
        WatchingHook encrypting(buffer, plain, cipher, seed, max_gap);
        EncryptCbc(transform, buffer, &encrypting);
        EXPECT_EQ(buffer, cipher);
        EXPECT_EQ(encrypting.calls, ExpectedCalls(buffer.size(), seed, max_gap)) << blocks;

        WatchingHook decrypting(buffer, cipher, plain, seed, max_gap);
        DecryptCbc(transform, buffer, &decrypting);
        EXPECT_EQ(buffer, plain);
        EXPECT_EQ(decrypting.calls, ExpectedCalls(buffer.size(), seed, max_gap)) << blocks;
      }
    }
  }
}

}  // namespace
}  // namespace vantrel::skipjack
