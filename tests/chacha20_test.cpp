// The random generator's ChaCha20 against a published known answer and against Nettle's ChaCha20
// over lengths that end inside a block, on a block and inside or past an eight-block batch.
#include "platform/chacha20.h"

#include <gtest/gtest.h>
#include <nettle/chacha.h>

#include <array>
#include <cstdint>
#include <vector>

#include "test_support.h"

namespace vantrel::platform {
namespace {

using testing::FromHex;
using testing::Hex;

std::vector<std::uint8_t> NettleStream(const std::array<std::uint8_t, 32>& key, std::size_t n) {
  static constexpr std::uint8_t kNonce[CHACHA_NONCE_SIZE] = {};
  chacha_ctx ctx;
  chacha_set_key(&ctx, key.data());
  chacha_set_nonce(&ctx, kNonce);
  std::vector<std::uint8_t> out(n, 0);
  chacha_crypt(&ctx, n, out.data(), out.data());
  return out;
}

// RFC 7539, appendix A.1, test vector 1: the all-zero key, nonce and counter.
TEST(ChaCha20, KnownAnswerForTheZeroKey) {
  std::array<std::uint8_t, 32> key{};
  std::vector<std::uint8_t> out(64);
  ChaCha20KeyErasing(key, out);
  EXPECT_EQ(Hex(out, true),
            "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
            "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586");
}

TEST(ChaCha20, StreamAndNextKeyAreNettlesStream) {
  for (std::uint8_t seed : {0x00, 0x5A}) {
    std::array<std::uint8_t, 32> key;
    for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(seed + 7 * i);
    for (std::size_t n : {0, 1, 31, 32, 63, 64, 479, 480, 481, 511, 512, 2016, 2049, 5000}) {
      const std::vector<std::uint8_t> expected = NettleStream(key, n + 32);
      std::array<std::uint8_t, 32> erased = key;
      std::vector<std::uint8_t> out(n, 0xEE);
      ChaCha20KeyErasing(erased, out);
      EXPECT_EQ(Hex(out), Hex({expected.begin(), expected.begin() + n})) << "n = " << n;
      EXPECT_EQ(Hex({erased.begin(), erased.end()}), Hex({expected.begin() + n, expected.end()}))
          << "next key, n = " << n;
    }
  }
}

}  // namespace
}  // namespace vantrel::platform
