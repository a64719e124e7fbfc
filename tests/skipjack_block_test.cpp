// Known answers of the block transforms and the key schedule.
#include "skipjack/skipjack_block.h"

#include <gtest/gtest.h>

#include <memory>

#include "skipjack/skipjack_fast.h"
#include "tests/reference/skipjack_reference.h"

namespace vantrel::skipjack {
namespace {

// One key, plain block and cipher block serve both tests, holding the table functions and the
// transforms to the same answer.
const std::uint8_t kKey10[10] = {0x00, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
const Row kPlain = {0x3322, 0x1100, 0xDDCC, 0xBBAA};
const Row kCipher = {0x2587, 0xCAE2, 0x7A12, 0xD300};

TEST(SkipjackBlock, PublishedKnownAnswerOfTheWorkingTable) {
  const KeySchedule key = BuildKeySchedule(kKey10, 10);
  const FTable f = FTableFromHex(kFTableHex);
  reference::EncryptTable enc{};
  enc[0] = kPlain;
  reference::EncryptBlock(f, key, enc);
  EXPECT_EQ(enc[32], kCipher);
  reference::DecryptTable dec{};
  dec[32] = enc[32];
  // Marker values in the caller's row, checked below to show that decryption leaves row 33 alone.
  dec[33] = {1, 2, 3, 4};
  reference::DecryptBlock(f, key, dec);
  EXPECT_EQ(dec[0], kPlain);
  EXPECT_EQ(dec[33], (Row{1, 2, 3, 4}));
}

TEST(SkipjackBlock, PublishedKnownAnswerOfEveryTransform) {
  std::unique_ptr<BlockTransform> transforms[] = {
      std::make_unique<FastTransform>(), std::make_unique<reference::ReferenceTransform>()};
  for (auto& transform : transforms) {
    // The schedule must be set before any row is transformed, as both directions read it.
    transform->SetSchedule(BuildKeySchedule(kKey10, 10));
    Row row = kPlain;
    transform->EncryptRow(row);
    EXPECT_EQ(row, kCipher);
    // Transforms work in place, so row now holds the cipher block and must return to the plain
    // one.
    transform->DecryptRow(row);
    EXPECT_EQ(row, kPlain);
    Row lanes[kLanes];
    // Every lane gets the same block, so the single known answer checks each lane's result.
    for (Row& r : lanes) r = kPlain;
    transform->EncryptLanes(lanes);
    for (const Row& r : lanes) EXPECT_EQ(r, kCipher);
    transform->DecryptLanes(lanes);
    for (const Row& r : lanes) EXPECT_EQ(r, kPlain);
  }
}

}  // namespace
}  // namespace vantrel::skipjack
