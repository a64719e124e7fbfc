// Known answers of the block transform and its key schedule.
#include "skipjack/skipjack_block.h"

#include <gtest/gtest.h>

namespace vantrel::skipjack {
namespace {

TEST(SkipjackBlock, PublishedKnownAnswer) {
  const std::uint8_t key10[10] = {0x00, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  const KeySchedule key = BuildKeySchedule(key10, 10);
  const FTable f = FTableFromHex(kFTableHex);
  EncryptTable enc{};
  enc[0] = {0x3322, 0x1100, 0xDDCC, 0xBBAA};
  EncryptBlock(f, key, enc);
  EXPECT_EQ(enc[32], (Row{0x2587, 0xCAE2, 0x7A12, 0xD300}));
  DecryptTable dec{};
  dec[32] = enc[32];
  dec[33] = {1, 2, 3, 4};
  DecryptBlock(f, key, dec);
  EXPECT_EQ(dec[0], (Row{0x3322, 0x1100, 0xDDCC, 0xBBAA}));
  EXPECT_EQ(dec[33], (Row{1, 2, 3, 4}));
}

}  // namespace
}  // namespace vantrel::skipjack
