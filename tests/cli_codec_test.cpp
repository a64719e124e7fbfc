// The printable forms of cipher buffers. Base64 vectors from RFC 4648, section 10.
#include <gtest/gtest.h>

#include "cli/codec.h"
#include "cli/plain_text.h"

namespace vantrel::cli {
namespace {

ByteBuffer Bytes(std::string_view s) {
  return ByteBuffer(s.begin(), s.end());
}

TEST(CliCodec, Rfc4648Base64Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(EncodeBase64(Bytes(plain)), encoded);
    EXPECT_EQ(DecodeBase64(encoded, nullptr), Bytes(plain)) << encoded;
  }
}

TEST(CliCodec, EveryByteValueSurvivesBothForms) {
  ByteBuffer all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(255 - i);
  EXPECT_EQ(DecodeBase64(EncodeBase64(all), nullptr), all);
  EXPECT_EQ(DecodeHex(EncodeHex(all), nullptr), all);
  EXPECT_EQ(EncodeHex(Bytes(std::string_view("\x00\x7f\xab", 3))), "007fab");
  EXPECT_EQ(DecodeHex("ABcd", nullptr), Bytes("\xab\xcd"));
}

TEST(CliCodec, MalformedFormsNameTheOffset) {
  struct Case {
    const char* text;
    bool base64;
    std::size_t offset;
  };
  const Case cases[] = {
      {"Zm9v!", true, 4}, {"Zm=v", true, 2}, {"Zm9", true, 3},  {"Z===", true, 1},
      {"Zm 9v", true, 2}, {"0g", false, 1},  {"abc", false, 3}, {"a b", false, 1},
  };
  for (const Case& c : cases) {
    DecodeFailure failure;
    const auto decoded = c.base64 ? DecodeBase64(c.text, &failure) : DecodeHex(c.text, &failure);
    EXPECT_FALSE(decoded) << c.text;
    EXPECT_EQ(failure.offset, c.offset) << c.text << ": " << failure.reason;
  }
}

TEST(CliCodec, TrimCutsOnlyTheEnds) {
  std::size_t skipped = 0;
  EXPECT_EQ(TrimWhiteSpace(" \t\r\nab cd\n\n", &skipped), "ab cd");
  EXPECT_EQ(skipped, 4u);
  EXPECT_EQ(TrimWhiteSpace(" \n ", &skipped), "");
}

// The check runs a slice at a time: a lost character past the first slice, and a surrogate pair
// across a slice's end, are found where they are.
TEST(CliPlainText, LostCharacterFoundAcrossSlices) {
  const struct {
    std::size_t before;
    Text lost;
  } cases[] = {{70000, u"\u0100"}, {65535, u"\U0001F600"}, {65536, u"\U0001F600"}, {3, u"\u3042"}};
  for (const auto& c : cases) {
    const Text text = Text(c.before, u'a') + c.lost + Text(10, u'b');
    EXPECT_EQ(FirstLostCharacter(text), c.before) << c.before;
    EXPECT_EQ(FirstLostCharacter(Text(c.before, u'a') + Text(10, u'b')), std::nullopt);
  }
}

}  // namespace
}  // namespace vantrel::cli
