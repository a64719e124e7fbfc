// The many-value opening to UTF-8 gives each value what the single opening gives, whichever way a
// code page takes it: straight from bytes under a single-byte page, through characters otherwise.
#include "engine/utf8_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/raised_error.h"
#include "common/utf.h"
#include "component/clsVantrel.h"
#include "platform/ansi.h"
#include "platform/code_pages.h"
#include "test_support.h"

namespace vantrel::engine {
namespace {

struct PageCase {
  unsigned codepage;
  std::vector<Text> plains;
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
    ASSERT_EQ(many.size(), raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      SCOPED_TRACE("value " + std::to_string(i));
      std::optional<RaisedError> error;
      std::string alone;
      error = ErrorOf([&] { alone = OpenToUtf8(object, ansi, spans[i], key); });
      ASSERT_EQ(many.Error(i), error ? error->Number() : 0u);
      EXPECT_EQ(many.Text(i), error ? ToUtf8(error->Description()) : alone);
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

}  // namespace
}  // namespace vantrel::engine
