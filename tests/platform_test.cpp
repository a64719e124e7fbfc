// The platform layer of each build, natively and under Wine: code page 1252 as Windows maps it,
// the random source and the scope wiper.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/ansi.h"
#include "platform/random.h"
#include "platform/wipe.h"

namespace vantrel::platform {
namespace {

TEST(CodePage1252, EveryByteRoundTrips) {
  ByteBuffer all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  const Text text = SystemAnsiCodePage().ToText(all);
  ASSERT_EQ(text.size(), 256u);
  EXPECT_EQ(SystemAnsiCodePage().ToBytes(text), all);
  EXPECT_TRUE(SystemAnsiCodePage().IsSingleByte());
}

TEST(CodePage1252, MapsLikeWindows) {
  const std::pair<std::uint8_t, char16_t> cases[] = {
      {0x00, 0x0000}, {0x41, 0x0041}, {0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D},
      {0x8F, 0x008F}, {0x90, 0x0090}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0},
      {0xE9, 0x00E9}, {0xFF, 0x00FF}, {0x96, 0x2013}, {0x99, 0x2122}};
  for (auto [byte, ch] : cases) {
    const std::uint8_t b[1] = {byte};
    EXPECT_EQ(CodePage1252().ToText(b), Text(1, ch)) << int(byte);
    EXPECT_EQ(CodePage1252().ToBytes(Text(1, ch)), ByteBuffer{byte}) << int(byte);
  }
  // Characters outside the code page become their best fit (U+0100 as "A") or "?", one per code
  // unit.
  EXPECT_EQ(CodePage1252().ToBytes(u"\u0100\u3042\U0001F600"), (ByteBuffer{'A', '?', '?', '?'}));
  EXPECT_FALSE(RepresentableIn1252(u'\u0080'));
  EXPECT_TRUE(RepresentableIn1252(u'\u20AC'));
}

TEST(SystemRandom, UniformValuesInRangeAndFresh) {
  UniformSource& source = SystemUniformSource();
  std::set<float> seen;
  for (int i = 0; i < 5000; ++i) {
    source.Reseed();
    const float u = source.NextUniform();
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 1.0f);
    seen.insert(u);
  }
  // 24-bit values: among 5000 draws a handful of repeats at most.
  EXPECT_GT(seen.size(), 4990u);
}

#ifndef _WIN32
// A forked child must not hand out the values still buffered in its parent.
TEST(SystemRandom, ForkedChildDrawsOtherValues) {
  UniformSource& source = SystemUniformSource();
  source.NextUniform();  // fills the buffer
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  std::vector<float> draws(16);
  if (child == 0) {
    for (float& u : draws) u = source.NextUniform();
    const auto written = write(fds[1], draws.data(), draws.size() * sizeof(float));
    _exit(written == static_cast<ssize_t>(draws.size() * sizeof(float)) ? 0 : 1);
  }
  std::vector<float> from_child(16);
  ASSERT_EQ(read(fds[0], from_child.data(), from_child.size() * sizeof(float)),
            static_cast<ssize_t>(from_child.size() * sizeof(float)));
  int status = 0;
  waitpid(child, &status, 0);
  close(fds[0]);
  close(fds[1]);
  for (float& u : draws) u = source.NextUniform();
  EXPECT_NE(draws, from_child);
}
#endif

// Each kind of holder a secret is kept in is reached, the nested ones included.
TEST(WipeOnExit, ZeroesOrEmptiesEveryHolderOfASecret) {
  std::array<std::uint8_t, 4> schedule{1, 2, 3, 4};
  ByteBuffer bytes{9, 9, 9};
  std::vector<std::string> args{"--pass", "pass:secret"};
  std::vector<ByteBuffer> sealed{{7, 7}, {8}};
  std::optional<std::u16string> pass = u"secret";
  std::optional<std::string> none;
  {
    const WipeOnExit a(schedule);
    const WipeOnExit b(bytes);
    const WipeOnExit c(args);
    const WipeOnExit d(sealed);
    const WipeOnExit e(pass);
    const WipeOnExit f(none);
  }
  EXPECT_EQ(schedule, (std::array<std::uint8_t, 4>{}));
  EXPECT_TRUE(bytes.empty());
  ASSERT_EQ(args.size(), 2u);
  EXPECT_TRUE(args[0].empty() && args[1].empty());
  ASSERT_EQ(sealed.size(), 2u);
  EXPECT_TRUE(sealed[0].empty() && sealed[1].empty());
  ASSERT_TRUE(pass.has_value());
  EXPECT_TRUE(pass->empty());
  EXPECT_FALSE(none.has_value());
}

}  // namespace
}  // namespace vantrel::platform
