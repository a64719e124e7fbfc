// Encriptar's candidate search against the straightforward loop fed the same random values: the
// same cipher text (the first candidate free of U+0000 in drawing order), the same bound and the
// same errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "common/raised_error.h"
#include "common/utf.h"
#include "component/clsVantrel.h"
#include "skipjack/null_free_search.h"
#include "skipjack/sealed_buffer.h"
#include "skipjack/skipjack_fast.h"
#include "test_support.h"
#include "tests/reference/skipjack_reference.h"

namespace vantrel {
namespace {

using reference::ReferenceSkipjack;
using reference::StraightforwardEncriptar;
using testing::FlakyCodePage;
using testing::ScriptedSource;
using testing::SeededSource;

const platform::AnsiCodePage& Cp1252() {
  return platform::SystemAnsiCodePage();
}

// The outcome of one Encriptar: its cipher text or its error, and the sealings drawn for it.
struct Outcome {
  Text cipher;
  std::uint32_t error_number = 0;
  Text error;
  int reseeds = 0;
};

template <class Source>
Outcome Fast(Source& source, const Text& text, const Text& key, std::int32_t limit = 0,
             const platform::AnsiCodePage& page = Cp1252()) {
  clsVantrel vantrel = limit > 0 ? clsVantrel(platform::Services{&page, &source}, limit)
                                 : clsVantrel(platform::Services{&page, &source});
  Outcome out;
  try {
    out.cipher = vantrel.Encriptar(text, key);
  } catch (const RaisedError& e) {
    out.error_number = e.Number();
    out.error = e.Description();
  }
  out.reseeds = source.reseeds;
  return out;
}

template <class Source>
Outcome Straightforward(Source& source, const Text& text, const Text& key, std::int32_t limit = 0) {
  ReferenceSkipjack plain(platform::Services{&Cp1252(), &source});
  const std::int32_t bound =
      limit > 0 ? limit
                : clsVantrel::MaxAttempts(skipjack::SealedLength(static_cast<int>(text.size())));
  Outcome out;
  try {
    out.cipher = StraightforwardEncriptar(plain, text, key, bound);
  } catch (const RaisedError& e) {
    out.error_number = e.Number();
    out.error = e.Description();
  }
  out.reseeds = source.reseeds;
  return out;
}

TEST(FastEncriptar, SameCipherTextAsTheLoopForManyLengthsAndDraws) {
  for (int length : {0, 1, 40, 300, 700, 1100}) {
    const Text text(static_cast<std::size_t>(length), u'\u00E1');
    for (std::uint64_t seed = 0; seed < 6; ++seed) {
      SeededSource fast_source(seed), plain_source(seed);
      const Outcome fast = Fast(fast_source, text, u"clave");
      const Outcome plain = Straightforward(plain_source, text, u"clave");
      ASSERT_EQ(plain.error, u"") << length;
      ASSERT_EQ(fast.cipher, plain.cipher) << "length " << length << ", seed " << seed;
      // The search may have drawn for candidates after the one it returns.
      EXPECT_GE(fast.reseeds, plain.reseeds);
    }
  }
}

// The fast transform under the key text "k".
const skipjack::FastTransform& KeyedK() {
  static const skipjack::FastTransform* transform = [] {
    auto* t = new skipjack::FastTransform;
    const ByteBuffer k = Cp1252().ToBytes(u"k");
    t->SetSchedule(skipjack::BuildKeySchedule(k, 1));
    return t;
  }();
  return *transform;
}

// How the sealing of a 10-character text (3 blocks) under "k" fares with the draws (u, 1 - u).
enum class Kind { kEarlyZero, kLastBlockZero, kClean };

Kind KindOf(float u1, float u2) {
  ScriptedSource source({u1, u2});
  clsSkipjack cipher(platform::Services{&Cp1252(), &source});
  ByteBuffer bytes(10, 'x');
  cipher.EncryptByte(bytes, u"k");
  const auto zero = std::find(bytes.begin(), bytes.end(), 0);
  if (zero == bytes.end()) return Kind::kClean;
  return zero - bytes.begin() >= 16 ? Kind::kLastBlockZero : Kind::kEarlyZero;
}

// Draw pairs of each kind: two clean ones, so the test can tell which clean candidate won.
std::vector<std::pair<float, float>> DrawsOfEachKind() {
  std::vector<std::pair<float, float>> early, late, clean;
  for (int i = 1; i < 200000 && (early.empty() || late.empty() || clean.size() < 2); ++i) {
    const float u1 = static_cast<float>(i) / 200000.0f, u2 = 1.0f - u1;
    switch (KindOf(u1, u2)) {
      case Kind::kEarlyZero:
        if (early.empty()) early.push_back({u1, u2});
        break;
      case Kind::kLastBlockZero:
        if (late.empty()) late.push_back({u1, u2});
        break;
      case Kind::kClean:
        if (clean.size() < 2) clean.push_back({u1, u2});
        break;
    }
  }
  EXPECT_TRUE(!early.empty() && !late.empty() && clean.size() == 2);
  return {early[0], late[0], clean[0], clean[1]};
}

// Arrangements of rejected-early, rejected-late and two different clean candidates, so lanes
// restart at different steps and clean candidates finish in the same step in several lanes.
TEST(FastEncriptar, AcceptsTheFirstNullFreeCandidateInDrawingOrder) {
  const auto draws = DrawsOfEachKind();
  std::mt19937 gen(5);
  std::vector<std::vector<int>> orders = {
      {1, 2, 3}, {0, 0, 1, 3, 2}, {1, 1, 1, 3, 2}, {0, 1, 0, 1, 0, 1, 0, 1, 3}, {2, 3}};
  for (int i = 0; i < 60; ++i) {
    std::vector<int> order(8);
    for (int& k : order) k = static_cast<int>(gen() % 4);
    order.push_back(2);
    orders.push_back(order);
  }
  for (const auto& order : orders) {
    std::vector<float> values;
    for (int k : order) {
      values.push_back(draws[k].first);
      values.push_back(draws[k].second);
    }
    ScriptedSource fast_source(values), plain_source(values);
    const Outcome fast = Fast(fast_source, Text(10, u'x'), u"k");
    const Outcome plain = Straightforward(plain_source, Text(10, u'x'), u"k");
    ASSERT_EQ(plain.error, u"");
    ASSERT_EQ(fast.cipher, plain.cipher) << ::testing::PrintToString(order);
    // A text this short runs one candidate at a time; every width must accept the same one.
    for (int lanes : {2, 3, 6, 7, skipjack::kWideLanes, skipjack::kWidestLanes}) {
      ScriptedSource source(values);
      ByteBuffer sealed(10, 'x');
      const skipjack::RandomValues first = skipjack::LayOut(sealed, source);
      const auto found = skipjack::FindNullFreeSealing(KeyedK(), sealed, first, source, 1000,
                                                       skipjack::kLaneBytes, lanes);
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(Cp1252().ToText(*found), plain.cipher) << lanes;
    }
  }
}

TEST(FastEncriptar, BoundFailsAndSucceedsAtTheSameAttempt) {
  const auto draws = DrawsOfEachKind();
  std::vector<float> values;
  for (int k : {0, 1, 0, 1, 1, 2, 3}) {
    values.push_back(draws[k].first);
    values.push_back(draws[k].second);
  }
  for (std::int32_t limit : {1, 5, 6, 7}) {
    ScriptedSource fast_source(values), plain_source(values);
    const Outcome fast = Fast(fast_source, Text(10, u'x'), u"k", limit);
    const Outcome plain = Straightforward(plain_source, Text(10, u'x'), u"k", limit);
    EXPECT_EQ(fast.cipher, plain.cipher) << limit;
    EXPECT_EQ(fast.error.empty(), plain.error.empty()) << limit;
    if (limit <= 5) {
      EXPECT_EQ(fast.error_number, 0x80040000u);
      EXPECT_NE(fast.error.find(Utf16Number(limit) + u" attempts"), Text::npos) << limit;
      EXPECT_EQ(fast.reseeds, limit);  // no draw beyond the bound
    }
  }
}

// 2^20 attempts up to 4,096 bytes, then a budget of 2^32 sealed bytes; the message states it.
TEST(FastEncriptar, BoundValuesAndMessage) {
  EXPECT_EQ(clsVantrel::MaxAttempts(16), 1 << 20);
  EXPECT_EQ(clsVantrel::MaxAttempts(skipjack::SealedLength(3000)), 1 << 20);
  EXPECT_EQ(clsVantrel::MaxAttempts(4096), 1 << 20);
  EXPECT_EQ(clsVantrel::MaxAttempts(1 << 20), 4096);
  EXPECT_EQ(clsVantrel::MaxAttempts(skipjack::SealedLength(0x7FFFFFFF - 19)), 2);
  const auto draws = DrawsOfEachKind();
  ScriptedSource source({draws[0].first, draws[0].second});
  const Outcome fast = Fast(source, Text(10, u'x'), u"k", 7);
  EXPECT_EQ(fast.error,
            u"Encriptar gave up after 7 attempts: every cipher text of this 10-character text held "
            u"the character U+0000. The limit is 7 attempts per call; texts of up to 2,800 "
            u"characters practically always succeed within it, and every 177 characters more "
            u"double the attempts needed.");
}

// A call of EncryptString whose every attempt fails to draw raises only if it is reached: when
// an earlier candidate is clean, the search returns it as the loop would.
TEST(FastEncriptar, DrawFailuresMatterOnlyWhereTheLoopWouldMeetThem) {
  const auto draws = DrawsOfEachKind();
  struct Case {
    std::vector<int> order;
    std::vector<int> failing_reseeds;
  };
  std::vector<int> twelve, eleven;
  for (int r = 3; r <= 14; ++r) twelve.push_back(r);
  eleven.assign(twelve.begin(), twelve.end() - 1);
  const Case cases[] = {{{0, 2, 3, 3}, twelve},  // the second candidate is clean
                        {{0, 1, 2, 3}, twelve},  // the third call fails for good
                        {{0, 1, 2, 3}, eleven},  // its twelfth attempt draws
                        {{0, 0, 0, 2}, {1, 2, 5, 7}}};
  for (const Case& c : cases) {
    std::vector<float> values;
    for (int k : c.order) {
      values.push_back(draws[k].first);
      values.push_back(draws[k].second);
    }
    ScriptedSource fast_source(values, c.failing_reseeds), plain_source(values, c.failing_reseeds);
    const Outcome fast = Fast(fast_source, Text(10, u'x'), u"k");
    const Outcome plain = Straightforward(plain_source, Text(10, u'x'), u"k");
    EXPECT_EQ(fast.cipher, plain.cipher);
    EXPECT_EQ(fast.error_number, plain.error_number);
    EXPECT_EQ(fast.error, plain.error);
  }
}

// Under a code page that is not single-byte the straightforward loop runs: not one extra draw.
TEST(FastEncriptar, MultiByteCodePageRunsTheLoop) {
  FlakyCodePage page;
  page.single_byte = false;
  SeededSource fast_source(9), plain_source(9);
  const Outcome fast = Fast(fast_source, Text(700, u'a'), u"clave", 0, page);
  const Outcome plain = Straightforward(plain_source, Text(700, u'a'), u"clave");
  EXPECT_EQ(fast.cipher, plain.cipher);
  EXPECT_EQ(fast.reseeds, plain.reseeds);
}

// The key set by the first attempt stays set when the call then fails at its bound.
TEST(FastEncriptar, KeyStaysSetAfterTheBoundFails) {
  const auto draws = DrawsOfEachKind();
  ScriptedSource source({draws[0].first, draws[0].second});
  clsVantrel vantrel(platform::Services{&Cp1252(), &source}, 3);
  EXPECT_THROW(vantrel.Encriptar(Text(10, u'x'), u"k"), RaisedError);
  clsSkipjack other;
  const Text cipher = other.EncryptString(u"secreto", u"k");
  EXPECT_EQ(vantrel.Desencriptar(cipher, u""), u"secreto");
}

// The search's result depends neither on how many candidates run at once nor on how many cipher
// bytes a lane keeps (an accepted candidate longer than that is encrypted again).
TEST(FastEncriptar, SearchResultDependsOnNeitherLanesNorLaneBytes) {
  skipjack::FastTransform transform;
  skipjack::KeySchedule schedule{};
  schedule.fill(0x5A);
  transform.SetSchedule(schedule);
  for (int length : {0, 30, 200, 700}) {
    for (std::uint64_t seed = 0; seed < 4; ++seed) {
      const auto search = [&](int lanes, std::size_t lane_bytes) {
        SeededSource source(seed);
        ByteBuffer sealed(static_cast<std::size_t>(length), 'q');
        const skipjack::RandomValues first = skipjack::LayOut(sealed, source);
        return skipjack::FindNullFreeSealing(transform, sealed, first, source, 1000, lane_bytes,
                                             lanes);
      };
      const auto wide = search(skipjack::kWideLanes, skipjack::kLaneBytes);
      ASSERT_TRUE(wide.has_value());
      EXPECT_EQ(std::find(wide->begin(), wide->end(), 0), wide->end());
      for (int lanes : {0, 1, 2, 7, 31}) {
        for (std::size_t lane_bytes :
             {std::size_t{8}, std::size_t{16}, std::size_t{100}, skipjack::kLaneBytes}) {
          EXPECT_EQ(search(lanes, lane_bytes), wide)
              << length << " " << seed << " " << lanes << " " << lane_bytes;
        }
      }
    }
  }
}

// The search at each width against the straightforward loop fed the same draws, from the first
// candidate to hundreds of them, at the bound and with a draw that fails for good.
TEST(FastEncriptar, SearchAtEveryWidthMatchesTheLoop) {
  struct Case {
    const char* what;
    int length;
    std::uint64_t seed;
    std::int32_t limit;
    std::vector<int> failing_reseeds;
    std::int64_t loop_reseeds;  // so each row shows what it says
  };
  const auto reseeds = [](int from) {
    std::vector<int> r;
    for (int i = from; i < from + 12; ++i) r.push_back(i);
    return r;
  };
  const Case cases[] = {
      {"first candidate", 0, 1, 1000, {}, 1},
      {"a few", 300, 0, 1000, {}, 8},
      {"draws retried", 300, 0, 1000, {3, 4}, 10},
      {"hundreds", 1400, 2, 1000, {}, 200},
      {"bound reached", 1400, 2, 40, {}, 40},
      {"draw fails for good", 1400, 2, 1000, reseeds(20), 31},
      {"draw fails after a clean one", 300, 0, 1000, reseeds(9), 8},
  };
  const Text key = u"k";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Text text(static_cast<std::size_t>(c.length), u'\u00E1');
    SeededSource plain_source(c.seed, c.failing_reseeds);
    const Outcome plain = Straightforward(plain_source, text, key, c.limit);
    ASSERT_EQ(plain_source.reseeds, c.loop_reseeds);
    for (int lanes : {0, 1, 2, 6, 7, 31, skipjack::kWideLanes, 64, skipjack::kWidestLanes}) {
      SeededSource source(c.seed, c.failing_reseeds);
      ByteBuffer sealed = Cp1252().ToBytes(text);
      const skipjack::RandomValues first = skipjack::LayOut(sealed, source);
      Outcome fast;
      try {
        const auto found = skipjack::FindNullFreeSealing(KeyedK(), sealed, first, source, c.limit,
                                                         skipjack::kLaneBytes, lanes);
        if (found) fast.cipher = Cp1252().ToText(*found);
      } catch (const RaisedError& e) {
        fast.error_number = e.Number();
        fast.error = e.Description();
      }
      EXPECT_EQ(fast.cipher, plain.cipher) << lanes;
      if (plain.error_number == 0x80070001u) {
        EXPECT_EQ(fast.error, plain.error) << lanes;
      } else {
        EXPECT_EQ(fast.error, u"") << lanes;  // the bound: no buffer, and the caller words it
      }
      // One lane draws as the loop does, and so does a text that the first candidate nearly
      // always passes, whatever the kernel.
      if (lanes == 1 || (lanes == 0 && c.length == 0)) {
        EXPECT_EQ(source.reseeds, plain_source.reseeds) << lanes;
      }
      // Never a candidate beyond the bound.
      if (c.failing_reseeds.empty()) {
        EXPECT_LE(source.reseeds, c.limit) << lanes;
      }
    }
  }
}

}  // namespace
}  // namespace vantrel
