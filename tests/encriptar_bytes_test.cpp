// EncriptarBytes, the byte-level twin of Encriptar, against Encriptar fed the same draws: the
// same cipher bytes, the same draws taken, the same errors, and the caller's bytes given back.
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/raised_error.h"
#include "component/clsVantrel.h"
#include "component/vantrel_entries.h"
#include "test_support.h"

namespace vantrel {
namespace {

using testing::DoubleByteCodePage;
using testing::Hex;
using testing::SeededSource;

// The same page serves both objects and the conversions around them, so the text path and the byte
// path start from identical bytes.
const platform::AnsiCodePage& Cp1252() {
  return platform::SystemAnsiCodePage();
}

// An error number of 0 means the call succeeded; after an error the cipher is empty. The reseed
// count is filled in once both rounds are over.
struct Outcome {
  ByteBuffer cipher;
  std::uint32_t error_number = 0;
  Text error;
  std::int64_t reseeds = 0;
};

// Both calls twice on one object each, the second with an empty key text (the remembered key).
std::pair<Outcome, Outcome> BothPaths(const Text& text, const Text& key, std::uint64_t seed,
                                      std::int32_t limit = 0, std::vector<int> failing = {}) {
  // Each path has its own source with the same seed and failures. A shared source would hand the
  // second path the draws that follow the first path's.
  SeededSource text_source(seed, failing), byte_source(seed, failing);
  // A limit of 0 picks the constructor without a limit, which leaves the object its default bound.
  // The services hold a pointer to the source, so the source must outlive the object.
  const auto make = [&](SeededSource& source) {
    const platform::Services services{&Cp1252(), &source};
    return limit > 0 ? clsVantrel(services, limit) : clsVantrel(services);
  };
  clsVantrel by_text = make(text_source), by_bytes = make(byte_source);
  Outcome t, b;
  // The second round continues with the later draws of the same sources and overwrites the first
  // round's cipher, so the outcome returned is that of the last round run.
  for (const Text& k : {key, Text()}) {
    try {
      t.cipher = Cp1252().ToBytes(by_text.Encriptar(text, k));
    } catch (const RaisedError& e) {
      t = Outcome{{}, e.Number(), e.Description()};
    }
    const ByteBuffer plain = Cp1252().ToBytes(text);
    ByteBuffer bytes = plain;
    // Reserving before the address is taken gives the sealing room to grow in place; a
    // reallocation would break the address comparison below.
    bytes.reserve(VantrelEntries::SealedCapacity(bytes.size()));
    const std::uint8_t* storage = bytes.data();
    try {
      b.cipher = VantrelEntries::EncriptarBytes(by_bytes, bytes,
                                                static_cast<std::int64_t>(text.size()), k);
    } catch (const RaisedError& e) {
      b = Outcome{{}, e.Number(), e.Description()};
    }
    // The plain bytes come back in the buffer they were sealed in, however the call ended.
    EXPECT_EQ(bytes, plain);
    EXPECT_EQ(bytes.data(), storage);
    // Stopping here keeps the error from being followed by a second round, and leaves a failure on
    // just one side visible to the caller.
    if (t.error_number != 0 || b.error_number != 0) break;
  }
  t.reseeds = text_source.reseeds;
  b.reseeds = byte_source.reseeds;
  return {t, b};
}

TEST(EncriptarBytes, SameCipherBytesAsEncriptarWithTheSameDraws) {
  // The emoji is two UTF-16 units and becomes two question marks, so this text has 304 units and
  // 304 bytes, and its size is also its byte count.
  const Text texts[] = {Text(),
                        u"x",
                        Text(40, u'\u00E1'),
                        Text(300, u'z') + u"\U0001F600\u4E2D\u20AC",  // '?', '?', '?', 0x80
                        Text(700, u'\u00FF'),
                        Text(1100, u'q')};
  for (const Text& text : texts) {
    for (std::uint64_t seed = 0; seed < 4; ++seed) {
      const auto [by_text, by_bytes] = BothPaths(text, u"clave", seed);
      // Checked first, so that two calls failing alike cannot pass as equal empty ciphers.
      ASSERT_EQ(by_text.error, u"") << text.size();
      ASSERT_EQ(Hex(by_bytes.cipher), Hex(by_text.cipher)) << text.size() << ", seed " << seed;
      EXPECT_EQ(by_bytes.reseeds, by_text.reseeds) << text.size() << ", seed " << seed;
    }
  }
}

TEST(EncriptarBytes, SameErrorsAsEncriptar) {
  const struct {
    const char* name;
    Text text;
    std::int32_t limit;
    // Counted from 1. With 1 to 11 failing, the twelfth draw succeeds and no error is raised;
    // adding 12 makes the call fail.
    std::vector<int> failing_reseeds;
    std::uint32_t error_number;
  } cases[] = {
      // Every candidate of 5,000 characters holds a 0 byte, practically.
      {"gave up", Text(5000, u'a'), 3, {}, error_number::kLibrary},
      {"random source fails twelve times",
       u"abc",
       0,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       0x80070001u},
      {"random source fails eleven times", u"abc", 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [by_text, by_bytes] = BothPaths(c.text, u"clave", 7, c.limit, c.failing_reseeds);
    // Only the text path is held against the table; the byte path is then compared with the text
    // path.
    EXPECT_EQ(by_text.error_number, c.error_number);
    EXPECT_EQ(by_bytes.error_number, by_text.error_number);
    EXPECT_EQ(by_bytes.error, by_text.error);
    EXPECT_EQ(Hex(by_bytes.cipher), Hex(by_text.cipher));
    EXPECT_EQ(by_bytes.reseeds, by_text.reseeds);
  }
}

TEST(EncriptarBytes, RefusesWhatEncriptarRefusesBeforeSealing) {
  SeededSource source(1);
  clsVantrel vantrel(platform::Services{&Cp1252(), &source});
  ByteBuffer bytes{'a'};
  try {
    // The count is 2,147,483,648, one more than a signed 32-bit integer holds. It is passed
    // separately from the one-byte buffer, so no huge text is needed.
    VantrelEntries::EncriptarBytes(vantrel, bytes, std::int64_t{1} << 31, u"clave");
    ADD_FAILURE() << "no overflow";
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.Number(), error_number::kOverflow);
  }
  // No reseed has happened, so the refusal came before any random value was drawn.
  EXPECT_EQ(source.reseeds, 0);
  const DoubleByteCodePage double_byte;
  clsVantrel multi(platform::Services{&double_byte, &source});
  // A double-byte page is refused with std::logic_error, not with the RaisedError used for the
  // overflow.
  EXPECT_THROW(VantrelEntries::EncriptarBytes(multi, bytes, 1, u"clave"), std::logic_error);
  EXPECT_EQ(bytes, ByteBuffer{'a'});
}

}  // namespace
}  // namespace vantrel
