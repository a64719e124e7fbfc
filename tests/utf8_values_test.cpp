// The many-value opening to UTF-8 gives each value what the single opening gives, whichever way a
// code page takes it: straight from bytes under a single-byte page, through characters otherwise.
#include "engine/utf8_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/raised_error.h"
#include "common/utf.h"
#include "component/clsVantrel.h"
#include "engine/value_forms.h"
#include "platform/ansi.h"
#include "platform/code_pages.h"
#include "test_support.h"

namespace vantrel::engine {
namespace {

struct PageCase {
  unsigned codepage;
  std::vector<Text> plains;
};

// The packed opening's results as the C library makes them: UTF-8 plain texts, each written into
// room of exactly its length, and the descriptions of the values that fail; with placed, each
// chunk written as soon as it is open, as Python's are.
struct PackedResults final : PlainDestination, CipherSource {
  PackedResults(std::span<const std::span<const std::uint8_t>> ciphers,
                const platform::Services& services, const Text& key, unsigned jobs, bool placed)
      : ciphers(ciphers),
        placed(placed),
        table(*services.ansi),
        errors(ciphers.size()),
        texts(ciphers.size()) {
    OpenManyPlainBytes(services, *this, key, jobs, *this);
  }
  bool Place(std::size_t, std::size_t) override { return placed; }
  std::size_t size() const override { return ciphers.size(); }
  std::size_t SizeHint(std::size_t i) const override { return ciphers[i].size(); }
  void Append(std::size_t i, ByteBuffer& out) const override {
    out.insert(out.end(), ciphers[i].begin(), ciphers[i].end());
  }
  void Measure(std::size_t i, std::uint32_t error, std::span<const std::uint8_t> text) override {
    errors[i] = error;
    texts[i].assign(error != 0 ? text.size() : Utf8Length(table, text), '\0');
  }
  void Reserve() override {}
  void Write(std::size_t i, std::uint32_t error, std::span<const std::uint8_t> text) override {
    if (error != 0) {
      texts[i].assign(text.begin(), text.end());
    } else {
      EXPECT_EQ(WriteUtf8(table, text, texts[i].data()), texts[i].data() + texts[i].size());
    }
  }

  std::span<const std::span<const std::uint8_t>> ciphers;
  bool placed;
  ByteToUtf8 table;
  std::vector<std::uint32_t> errors;
  std::vector<std::string> texts;
};

class ManyToUtf8 : public ::testing::TestWithParam<PageCase> {};

TEST_P(ManyToUtf8, EveryValueOpensAsItDoesAlone) {
  const platform::Services services = platform::CodePageServices(GetParam().codepage);
  const platform::AnsiCodePage& ansi = *services.ansi;
  const Text key = u"clave";
  // Sealing under a double-byte page fails for some draws: the next seed is tried then.
  testing::SeededSource seeded;
  clsVantrel sealer(platform::Services{&ansi, &seeded});
  std::vector<ByteBuffer> raw;
  for (const Text& plain : GetParam().plains) {
    std::optional<RaisedError> failed;
    for (std::uint64_t seed = 1; seed <= 64; ++seed) {
      seeded.Start(seed);
      failed = ErrorOf([&] { raw.push_back(ansi.ToBytes(sealer.Encriptar(plain, key))); });
      if (!failed) break;
    }
    ASSERT_FALSE(failed) << ToUtf8(failed->Description());
  }
  clsVantrel object(services);
  // A cut buffer fails alone, between values that open.
  raw.insert(raw.begin() + 1, ByteBuffer(raw[0].begin(), raw[0].end() - 8));
  const std::vector<std::span<const std::uint8_t>> spans(raw.begin(), raw.end());
  for (unsigned jobs : {1u, 3u}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    const Utf8Outcomes many = OpenManyToUtf8(services, spans, key, jobs);
    std::optional<PackedResults> packed;
    if (ansi.IsSingleByte()) packed.emplace(spans, services, key, jobs, jobs == 3);
    ASSERT_EQ(many.size(), raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      SCOPED_TRACE("value " + std::to_string(i));
      std::optional<RaisedError> error;
      std::string alone;
      error = ErrorOf([&] { alone = OpenToUtf8(object, ansi, spans[i], key); });
      ASSERT_EQ(many.Error(i), error ? error->Number() : 0u);
      EXPECT_EQ(many.Text(i), error ? ToUtf8(error->Description()) : alone);
      if (!packed) continue;
      EXPECT_EQ(packed->errors[i], many.Error(i));
      EXPECT_EQ(packed->texts[i], many.Text(i));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ManyToUtf8,
    ::testing::Values(
        // Bytes above 0x7F in the middle and at the end of a text, one the page leaves unmapped
        // (0x81), a line end, and the empty text.
        PageCase{1252, {u"plain ASCII", u"caf\u00e9 \u20ac5", u"\u0081x\u00ff", u"a\r\nb", u""}},
        PageCase{1251, {u"\u041f\u0440\u0438\u0432\u0435\u0442", u"ascii"}},
        PageCase{932, {u"\u65e5\u672c", u"ascii", u"b"}}),
    [](const auto& info) { return "cp" + std::to_string(info.param.codepage); });

// Every length up to a few words, with a byte above 0x7F (of two and of three UTF-8 bytes) at
// every place, counts and writes what the batch's conversion appends, and nothing past its room.
TEST(Utf8Writing, MatchesTheAppendingFormAndStaysInItsRoom) {
  const ByteToUtf8 table(platform::CodePage1252());
  for (const std::uint8_t high : {std::uint8_t{0xE9}, std::uint8_t{0x80}}) {
    for (std::size_t n = 0; n <= 20; ++n) {
      for (std::size_t at = 0; at <= n; ++at) {
        SCOPED_TRACE("byte " + std::to_string(high) + ", length " + std::to_string(n) + ", at " +
                     std::to_string(at));
        ByteBuffer bytes(n, 'a');
        if (at < n) bytes[at] = high;
        if (n > 2) bytes[n - 1] = high;
        std::string expected;
        AppendBytesAsUtf8(table, bytes, expected);
        ASSERT_EQ(Utf8Length(table, bytes), expected.size());
        std::string room(expected.size() + 4, '#');
        char* end = WriteUtf8(table, bytes, room.data());
        EXPECT_EQ(end, room.data() + expected.size());
        EXPECT_EQ(room, expected + "####");
      }
    }
  }
}

}  // namespace
}  // namespace vantrel::engine
