// DesencriptarMany / EncriptarMany: each value's outcome is that of the single call on it, in the
// same order on an object in the same state, whatever fails around it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/raised_error.h"
#include "component/clsVantrel.h"
#include "component/vantrel_entries.h"
#include "test_support.h"

namespace vantrel {
namespace {

using testing::ScriptedSource;

ValueOutcome SingleCall(clsVantrel& vantrel, bool encrypt, const Text& text, const Text& key) {
  ValueOutcome outcome;
  try {
    outcome.text = encrypt ? vantrel.Encriptar(text, key) : vantrel.Desencriptar(text, key);
  } catch (const RaisedError& e) {
    outcome.error = e;
  }
  return outcome;
}

void ExpectSameOutcomes(const std::vector<ValueOutcome>& many,
                        const std::vector<ValueOutcome>& single) {
  ASSERT_EQ(many.size(), single.size());
  for (std::size_t i = 0; i < many.size(); ++i) {
    SCOPED_TRACE("value " + std::to_string(i));
    ASSERT_EQ(many[i].error.has_value(), single[i].error.has_value());
    if (single[i].error) {
      EXPECT_EQ(many[i].error->Number(), single[i].error->Number());
      EXPECT_EQ(many[i].error->Description(), single[i].error->Description());
      EXPECT_TRUE(many[i].text.empty());
    } else {
      EXPECT_EQ(many[i].text, single[i].text);
    }
  }
}

// Good cipher texts of short and long values, with every kind of failing one among them: a wrong
// key, a cut one, a length off the block size, too short, empty, a flipped byte in the length
// block.
std::vector<Text> MixedCipherTexts(const Text& key) {
  clsVantrel maker;
  std::vector<Text> texts;
  for (int length : {0, 1, 5, 12, 13, 100, 700, 3}) {
    Text plain;
    for (int i = 0; i < length; ++i) plain.push_back(static_cast<char16_t>(u'a' + i % 26));
    texts.push_back(maker.Encriptar(plain, key));
  }
  clsVantrel other;
  texts.insert(texts.begin() + 1, other.Encriptar(u"another key", u"otra clave"));
  texts.insert(texts.begin() + 3, texts[2].substr(0, texts[2].size() - 8));
  texts.insert(texts.begin() + 4, texts[5] + u"x");
  texts.insert(texts.begin() + 6, Text(8, u'A'));
  texts.insert(texts.begin() + 7, Text());
  Text flipped = texts[9];
  flipped[9] = static_cast<char16_t>(flipped[9] ^ 0x20);
  texts.insert(texts.begin() + 8, flipped);
  texts.push_back(Text(40, u'\u3042'));
  return texts;
}

TEST(ManyValues, DesencriptarManyGivesEachValueItsSingleOutcome) {
  const std::vector<Text> texts = MixedCipherTexts(u"clave");
  // A given key text, and an empty one, which means the key the object already holds or, on a
  // fresh object, the all-zero schedule.
  for (const Text& key : {Text(u"clave"), Text()}) {
    SCOPED_TRACE(key.empty() ? "empty key" : "key");
    clsVantrel many, single;
    many.Desencriptar(texts[0], u"clave");
    single.Desencriptar(texts[0], u"clave");
    std::vector<ValueOutcome> expected;
    for (const Text& text : texts) expected.push_back(SingleCall(single, false, text, key));
    const std::vector<ValueOutcome> got = VantrelEntries::DesencriptarMany(many, texts, key);
    ExpectSameOutcomes(got, expected);
    int failures = 0;
    for (const ValueOutcome& outcome : got) failures += outcome.error.has_value();
    EXPECT_GE(failures, 6);
  }
  clsVantrel unkeyed;
  EXPECT_TRUE(VantrelEntries::DesencriptarMany(unkeyed, {}, u"clave").empty());
}

// More values than one batch of the multi-value path takes, each kind of failure at random places.
TEST(ManyValues, DesencriptarManyOverManyMixedValues) {
  const std::vector<Text> kinds = MixedCipherTexts(u"clave");
  std::mt19937 gen(9);
  std::vector<Text> texts;
  for (int i = 0; i < 700; ++i) texts.push_back(kinds[gen() % kinds.size()]);
  clsVantrel many, single;
  std::vector<ValueOutcome> expected;
  for (const Text& text : texts) expected.push_back(SingleCall(single, false, text, u"clave"));
  ExpectSameOutcomes(VantrelEntries::DesencriptarMany(many, texts, u"clave"), expected);
}

// A key text the code page cannot carry fails every value that gets as far as the key.
TEST(ManyValues, KeyErrorReachesEveryValue) {
  testing::EmptyCodePage empty;
  ScriptedSource source;
  const platform::Services services{&empty, &source};
  clsVantrel many(services), single(services);
  const std::vector<Text> texts = {Text(16, u'a'), Text(), Text(24, u'b')};
  std::vector<ValueOutcome> expected;
  for (const Text& text : texts) expected.push_back(SingleCall(single, false, text, u"clave"));
  const std::vector<ValueOutcome> got = VantrelEntries::DesencriptarMany(many, texts, u"clave");
  ExpectSameOutcomes(got, expected);
  ASSERT_TRUE(got[0].error);
  EXPECT_EQ(got[0].error->Number(), error_number::kOutOfRange);
}

TEST(ManyValues, EncriptarManyDrawsAsTheSingleCallsDo) {
  // Under a bound of 6 attempts the 2,048-character values (about 3,000 attempts expected) meet
  // the bound, the short ones find a clean candidate; the scripted draws repeat every 48 values.
  std::vector<Text> texts = {u"", Text(2048, u'x'), u"uno", u"dos", Text(2048, u'y'), u"tres"};
  std::vector<float> draws;
  for (int i = 1; i <= 48; ++i) draws.push_back(static_cast<float>(i) / 49.0f);
  ScriptedSource many_source(draws), single_source(draws);
  clsVantrel many(platform::Services{&platform::SystemAnsiCodePage(), &many_source}, 6);
  clsVantrel single(platform::Services{&platform::SystemAnsiCodePage(), &single_source}, 6);
  std::vector<ValueOutcome> expected;
  for (const Text& text : texts) expected.push_back(SingleCall(single, true, text, u"k"));
  const std::vector<ValueOutcome> got = VantrelEntries::EncriptarMany(many, texts, u"k");
  ExpectSameOutcomes(got, expected);
  EXPECT_EQ(many_source.reseeds, single_source.reseeds);
  EXPECT_TRUE(got[1].error && got[4].error);
  clsVantrel opener;
  for (std::size_t i : {0, 2, 3, 5}) {
    ASSERT_FALSE(got[i].error);
    EXPECT_EQ(opener.Desencriptar(got[i].text, u"k"), texts[i]);
  }
}

}  // namespace
}  // namespace vantrel
