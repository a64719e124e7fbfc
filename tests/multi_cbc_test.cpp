// Many cipher buffers opened at once: each exactly as its own chain opens alone, whatever the
// buffers around it, where the lanes' groups cross from one buffer into the next.
#include "skipjack/multi_cbc.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "skipjack/cbc.h"
#include "skipjack/skipjack_fast.h"
#include "test_support.h"

namespace vantrel::skipjack {
namespace {

TEST(MultiCbc, EachBufferOpensAsItsOwnChain) {
  FastTransform transform;
  KeySchedule schedule{};
  for (std::size_t i = 0; i < schedule.size(); ++i) schedule[i] = static_cast<std::uint8_t>(7 * i);
  transform.SetSchedule(schedule);
  std::mt19937 gen(5);
  // Lengths in blocks: empty buffers, single blocks, runs shorter and longer than the lanes, and
  // totals that leave the last group part full.
  const std::vector<std::vector<int>> layouts = {{},
                                                 {0},
                                                 {1},
                                                 {2, 0, 3},
                                                 {kLanes},
                                                 {kLanes - 1, 1},
                                                 {14, 14, 14, 14, 14},
                                                 {1, 1, 1, 1, 1, 1, 1},
                                                 {40, 2, 0, 9, 13, 1, 27}};
  for (const auto& layout : layouts) {
    std::vector<ByteBuffer> buffers, expected;
    for (int blocks : layout) {
      ByteBuffer bytes(static_cast<std::size_t>(8 * blocks));
      for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
      buffers.push_back(bytes);
      DecryptCbc(transform, bytes);
      expected.push_back(bytes);
    }
    std::vector<std::span<std::uint8_t>> spans(buffers.begin(), buffers.end());
    DecryptCbcMany(transform, spans);
    for (std::size_t i = 0; i < buffers.size(); ++i) {
      EXPECT_EQ(testing::Hex(buffers[i]), testing::Hex(expected[i])) << "buffer " << i;
    }
  }
}

}  // namespace
}  // namespace vantrel::skipjack
