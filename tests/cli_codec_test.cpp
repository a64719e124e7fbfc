// The printable forms of cipher buffers. Base64 vectors from RFC 4648, section 10.
#include <gtest/gtest.h>

#include "cli/errors.h"
#include "cli/plain_bytes.h"
#include "engine/codec.h"
#include "engine/plain_text.h"
#include "platform/code_pages.h"

namespace vantrel::cli {
namespace {

using namespace vantrel::engine;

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
      {"Zm9v!", true, 4},
      {"Zm=v", true, 2},
      {"Zm9", true, 3},
      {"Z===", true, 1},
      {"Zm 9v", true, 2},
      {"0g", false, 1},
      {"abc", false, 3},
      {"a b", false, 1},
      // Bits past the last byte: one encoding per byte string, so these are no cipher texts.
      {"QR==", true, 1},
      {"QRF=", true, 2},
  };
  for (const Case& c : cases) {
    DecodeFailure failure;
    const auto decoded = c.base64 ? DecodeBase64(c.text, &failure) : DecodeHex(c.text, &failure);
    EXPECT_FALSE(decoded) << c.text;
    EXPECT_EQ(failure.offset, c.offset) << c.text << ": " << failure.reason;
  }
}

// Each vector path of base64 against the portable one: the same digits for every length, and for
// every byte value at every place of a text long enough for the widest loop, the same bytes or the
// same failure.
TEST(CliCodec, EveryPathCodesAsThePortableOne) {
  ByteBuffer bytes(150);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 151 + 7);
  struct Result {
    std::optional<ByteBuffer> decoded;
    DecodeFailure failure;
  };
  const auto decode = [](std::string_view text) {
    Result r;
    r.decoded = DecodeBase64(text, &r.failure);
    return r;
  };
  const auto prefix = [&](std::size_t length) {
    return ByteBuffer(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
  };
  ASSERT_TRUE(ForceCodecPath(CodecPath::kPortable));
  std::vector<std::string> want;
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    want.push_back(EncodeBase64(prefix(length)));
  }
  const std::string sample = want[72];
  std::vector<Result> want_bad;
  for (std::size_t at = 0; at < sample.size(); ++at) {
    for (int b = 0; b < 256; ++b) {
      std::string text = sample;
      text[at] = static_cast<char>(b);
      want_bad.push_back(decode(text));
    }
  }
  for (CodecPath path : {CodecPath::kSse, CodecPath::kAvx2}) {
    if (!ForceCodecPath(path)) continue;
    SCOPED_TRACE("path " + std::to_string(static_cast<int>(path)));
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
      EXPECT_EQ(EncodeBase64(prefix(length)), want[length]) << length;
      EXPECT_EQ(DecodeBase64(want[length], nullptr), prefix(length)) << length;
    }
    std::size_t k = 0;
    for (std::size_t at = 0; at < sample.size(); ++at) {
      for (int b = 0; b < 256; ++b, ++k) {
        std::string text = sample;
        text[at] = static_cast<char>(b);
        const Result got = decode(text);
        ASSERT_EQ(got.decoded, want_bad[k].decoded) << at << " " << b;
        ASSERT_EQ(got.failure.offset, want_bad[k].failure.offset) << at << " " << b;
        ASSERT_EQ(got.failure.reason, want_bad[k].failure.reason) << at << " " << b;
      }
    }
  }
  ForceCodecPath(std::nullopt);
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

// The outcome of reading a plain text: its bytes and length in UTF-16 units, or the message.
struct PlainOutcome {
  ByteBuffer bytes;
  std::int64_t units = 0;
  std::string error;
  bool operator==(const PlainOutcome&) const = default;
};

PlainOutcome WholeText(const std::string& utf8, bool lossy, unsigned codepage) {
  try {
    const Text text = DecodePlainText(utf8, lossy, codepage);
    return {platform::FindCodePage(codepage)->ToBytes(text), static_cast<std::int64_t>(text.size()),
            ""};
  } catch (const InputError& e) {
    return {{}, 0, e.what()};
  }
}

PlainOutcome InParts(const std::string& utf8, bool lossy, unsigned codepage, std::size_t part) {
  PlainBytes plain(*platform::FindCodePage(codepage), codepage, lossy);
  plain.Expect(utf8.size());
  try {
    for (std::size_t at = 0; at < utf8.size(); at += part) plain.Append(utf8.substr(at, part));
    plain.Finish();
    return {plain.Bytes(), plain.Units(), ""};
  } catch (const InputError& e) {
    return {{}, 0, e.what()};
  }
}

// Read a part at a time, split anywhere (inside a sequence too), a text gives the bytes and the
// errors, in their order of precedence, of decoding it whole and converting it.
TEST(CliPlainBytes, AnySplitGivesWhatTheWholeTextGives) {
  const std::string a70k(70000, 'a');
  const struct {
    const char* name;
    std::string utf8;
    unsigned codepage = 1252;
  } cases[] = {
      {"empty", ""},
      {"ASCII and Latin-1", "caf\xC3\xA9 \xE2\x82\xAC 1\xC2\xBD"},
      {"a pair outside the code page", "x\xF0\x9F\x98\x80y"},
      {"lost character past the first slice", a70k + "\xE4\xB8\xAD" + "b"},
      {"pair before a lost character",
       "\xF0\x9F\x98\x80"
       "ab\xE4\xB8\xAD"},
      {"stray continuation byte",
       "ab\x80"
       "cd"},
      {"lead byte then ASCII", "ab\xE2\x82z"},
      {"lead byte then a lead byte", "ab\xE2\x82\xE2\x82\xAC"},
      {"overlong form", "ab\xC0\xAF"},
      {"cut off at the end", "abc\xF0\x9F\x98"},
      {"invalid after a lost character", "\xE4\xB8\xAD" + a70k + "\xFF"},
      {"invalid past the first slice", a70k + "\xED\xA0\x80"},
      {"Cyrillic under 1251", "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87 \xE4\xB8\xAD", 1251},
  };
  for (const auto& c : cases) {
    for (bool lossy : {false, true}) {
      const PlainOutcome whole = WholeText(c.utf8, lossy, c.codepage);
      for (std::size_t part : {1, 2, 3, 5, 4096, 1 << 20}) {
        EXPECT_EQ(InParts(c.utf8, lossy, c.codepage, part), whole)
            << c.name << ", lossy " << lossy << ", parts of " << part << ": " << whole.error;
      }
    }
  }
}

}  // namespace
}  // namespace vantrel::cli
