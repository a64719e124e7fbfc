// The null-free search of many values at once, held to the search of each value alone: the same
// cipher buffer from the same draws in the same order, whatever values run beside it.
#include "skipjack/multi_seal.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "common/utf.h"
#include "component/clsVantrel.h"
#include "component/vantrel_entries.h"
#include "skipjack/null_free_search.h"
#include "skipjack/skipjack_fast.h"
#include "test_support.h"

namespace vantrel::skipjack {
namespace {

using testing::SeededSource;

std::vector<int> Range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}

TEST(MultiSeal, EachValueFindsWhatItsOwnSearchFinds) {
  FastTransform transform;
  KeySchedule schedule{};
  for (std::size_t i = 0; i < schedule.size(); ++i) schedule[i] = static_cast<std::uint8_t>(3 * i);
  transform.SetSchedule(schedule);
  // More values than lanes. Short ones mostly pass at once, 300 to 500 bytes need several
  // candidates; limits of 1 to 3 run out; some sources fail a draw once (absorbed by the retry
  // rule) or from the second candidate on for good.
  struct Case {
    int plain_bytes;
    std::int32_t limit;
    std::vector<int> failing_reseeds;
  };
  std::vector<Case> cases;
  std::mt19937 gen(11);
  for (int i = 0; i < 120; ++i) {
    const int kind = i % 6;
    Case c{static_cast<int>(gen() % 120), 1 << 20, {}};
    if (kind == 1) c.plain_bytes = 300 + static_cast<int>(gen() % 200);
    if (kind == 2 || kind == 4) c.plain_bytes = 400 + static_cast<int>(gen() % 100);
    if (kind == 2) c.limit = 1 + static_cast<std::int32_t>(gen() % 3);
    if (kind == 3) c.failing_reseeds = {2};
    if (kind == 4) c.failing_reseeds = Range(2, 13);
    if (kind == 5) c.plain_bytes = 400 + static_cast<int>(gen() % 100);
    cases.push_back(c);
  }
  std::deque<SeededSource> many_sources, single_sources;
  std::vector<ByteBuffer> sealed(cases.size()), ciphers(cases.size());
  std::vector<SealJob> jobs(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    many_sources.emplace_back(i, cases[i].failing_reseeds);
    single_sources.emplace_back(i, cases[i].failing_reseeds);
    ByteBuffer& bytes = sealed[i];
    bytes.resize(static_cast<std::size_t>(cases[i].plain_bytes));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
    jobs[i].first = LayOut(bytes, many_sources[i]);
    jobs[i].sealed = bytes;
    jobs[i].source = &many_sources[i];
    jobs[i].limit = cases[i].limit;
    ciphers[i].resize(bytes.size());
    jobs[i].cipher = ciphers[i];
  }
  SealMany(transform, jobs);

  int found_later = 0, none_free = 0, failed = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("value " + std::to_string(i));
    SeededSource& single = single_sources[i];
    ByteBuffer bytes = sealed[i];
    const RandomValues first = DrawRandomValues(single);
    // One lane draws each candidate only once the one before it failed, as one value alone does.
    try {
      const std::optional<ByteBuffer> alone =
          FindNullFreeSealing(transform, bytes, first, single, cases[i].limit, kLaneBytes, 1);
      ASSERT_EQ(jobs[i].result, alone ? SealJob::Result::kFound : SealJob::Result::kNoneFree);
      if (alone) {
        EXPECT_EQ(testing::Hex(ciphers[i]), testing::Hex(*alone));
      }
      found_later += alone && single.reseeds > 1;
      none_free += !alone;
    } catch (const RaisedError& e) {
      ASSERT_EQ(jobs[i].result, SealJob::Result::kDrawFailed);
      EXPECT_EQ(jobs[i].error->Number(), e.Number());
      ++failed;
    }
    EXPECT_EQ(many_sources[i].reseeds, single.reseeds);
  }
  EXPECT_GE(found_later, 10);
  EXPECT_GE(none_free, 3);
  EXPECT_GE(failed, 3);
}

}  // namespace
}  // namespace vantrel::skipjack

namespace vantrel {
namespace {

// EncriptarMany and its byte twin, value by value against what Encriptar gives each: a cipher
// text that opens to the value, or Encriptar's error for it; the two twins give the same bytes
// from the same draws.
TEST(ManyValues, EncriptarManySealsValuesSideBySide) {
  std::vector<Text> texts;
  // Empty and short values, 480 characters (about seven attempts expected, more than the bound
  // of 4 now and then), and 700, which takes the search of one value at a time.
  for (int length : {0, 3, 100, 480, 12, 0, 480, 700, 480, 1, 100, 480}) {
    Text text;
    for (int i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(u'!' + (i * 7) % 90));
    texts.push_back(text);
  }
  for (int copy = 0; copy < 4; ++copy) texts.insert(texts.end(), texts.begin(), texts.begin() + 12);
  const platform::AnsiCodePage& ansi = platform::SystemAnsiCodePage();
  testing::SeededSource text_source(7), byte_source(7);
  clsVantrel by_text(platform::Services{&ansi, &text_source}, 4);
  clsVantrel by_bytes(platform::Services{&ansi, &byte_source}, 4);
  const std::vector<ValueOutcome> got = VantrelEntries::EncriptarMany(by_text, texts, u"clave");
  std::vector<ByteBuffer> buffers;
  for (const Text& text : texts) buffers.push_back(ansi.ToBytes(text));
  std::vector<std::optional<RaisedError>> errors;
  VantrelEntries::EncriptarBytesMany(by_bytes, buffers, u"clave", errors);
  ASSERT_EQ(got.size(), texts.size());
  ASSERT_EQ(errors.size(), texts.size());
  clsVantrel opener;
  int gave_up = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE("value " + std::to_string(i));
    ASSERT_EQ(got[i].error.has_value(), errors[i].has_value());
    if (got[i].error) {
      EXPECT_EQ(got[i].error->Description(), errors[i]->Description());
      EXPECT_TRUE(got[i].error->Description().starts_with(
          u"Encriptar gave up after 4 attempts: every cipher text of this " +
          Utf16Number(static_cast<std::int64_t>(texts[i].size())) + u"-character text"));
      EXPECT_EQ(buffers[i], ansi.ToBytes(texts[i]));
      ++gave_up;
      continue;
    }
    EXPECT_EQ(got[i].text.find(u'\0'), Text::npos);
    EXPECT_EQ(ansi.ToBytes(got[i].text), buffers[i]);
    EXPECT_EQ(opener.Desencriptar(got[i].text, u"clave"), texts[i]);
  }
  EXPECT_GE(gave_up, 1);
  EXPECT_LT(gave_up, 20);
  EXPECT_EQ(text_source.reseeds, byte_source.reseeds);
  // Values that needed more than one candidate: more re-seeds than values.
  EXPECT_GT(text_source.reseeds, static_cast<std::int64_t>(texts.size()) + 20);
}

// A random source that fails for good fails every value, short or long, as it fails Encriptar
// alone.
TEST(ManyValues, EncriptarManyErrorsAreThoseOfEncriptar) {
  const std::vector<Text> texts = {u"uno", u"", Text(600, u'z'), u"dos"};
  testing::SeededSource broken(1, skipjack::Range(1, 1000)),
      broken_single(1, skipjack::Range(1, 1000));
  const platform::AnsiCodePage& ansi = platform::SystemAnsiCodePage();
  clsVantrel many(platform::Services{&ansi, &broken});
  clsVantrel single(platform::Services{&ansi, &broken_single});
  const std::vector<ValueOutcome> got = VantrelEntries::EncriptarMany(many, texts, u"clave");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE("value " + std::to_string(i));
    try {
      single.Encriptar(texts[i], u"clave");
      ADD_FAILURE() << "Encriptar did not fail";
    } catch (const RaisedError& e) {
      ASSERT_TRUE(got[i].error);
      EXPECT_EQ(got[i].error->Number(), e.Number());
      EXPECT_EQ(got[i].error->Description(), e.Description());
    }
  }
  EXPECT_EQ(broken.reseeds, broken_single.reseeds);
}

}  // namespace
}  // namespace vantrel
