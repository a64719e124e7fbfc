// clsVantrel: cipher texts free of U+0000, the remembered key, errors passed on unchanged and the
// bound on attempts.
#include "component/clsVantrel.h"

#include <gtest/gtest.h>

#include "common/raised_error.h"
#include "skipjack/sealed_buffer.h"
#include "test_support.h"

namespace vantrel {
namespace {

using testing::ScriptedSource;

// Finds random draws that make the sealing of text under key hold a 0 byte (clean = false) or
// none (clean = true); the first block holds only the two random values, so such draws abound.
std::pair<float, float> DrawsGiving(bool clean, const Text& text, const Text& key) {
  for (int i = 1; i < 100000; ++i) {
    const float u1 = static_cast<float>(i) / 100000.0f, u2 = 1.0f - u1;
    ScriptedSource source({u1, u2});
    clsSkipjack cipher(platform::Services{&platform::SystemAnsiCodePage(), &source});
    if ((cipher.EncryptString(text, key).find(u'\0') == Text::npos) == clean) return {u1, u2};
  }
  ADD_FAILURE() << "no such draws";
  return {0.f, 0.f};
}

// The cipher text EncryptString gives for the one pair of draws.
Text DrawsCipher(std::pair<float, float> draws, const Text& text, const Text& key) {
  ScriptedSource source({draws.first, draws.second});
  clsSkipjack cipher(platform::Services{&platform::SystemAnsiCodePage(), &source});
  return cipher.EncryptString(text, key);
}

TEST(Vantrel, RoundTripsAndNeverReturnsU0000) {
  clsVantrel vantrel;
  const Text texts[] = {u"", u"a", u"Se\u00F1or Mu\u00F1oz, \u20AC 12", Text(1000, u'x'),
                        Text(300, u'\0')};
  for (const Text& text : texts) {
    const Text a = vantrel.Encriptar(text, u"clave");
    const Text b = vantrel.Encriptar(text, u"clave");
    EXPECT_EQ(a.find(u'\0'), Text::npos);
    EXPECT_EQ(a.size(),
              static_cast<std::size_t>(skipjack::SealedLength(static_cast<int>(text.size()))));
    EXPECT_NE(a, b);
    EXPECT_EQ(vantrel.Desencriptar(a, u"clave"), text);
    EXPECT_EQ(vantrel.Desencriptar(b, u""), text);
  }
}

TEST(Vantrel, RejectsCandidatesHoldingU0000) {
  const auto dirty = DrawsGiving(false, u"", u"k");
  const auto clean = DrawsGiving(true, u"", u"k");
  ScriptedSource source({dirty.first, dirty.second, clean.first, clean.second});
  clsVantrel vantrel(platform::Services{&platform::SystemAnsiCodePage(), &source});
  const Text result = vantrel.Encriptar(u"", u"k");
  EXPECT_EQ(result.find(u'\0'), Text::npos);
  // The second sealing is the one returned; the candidate search may already have drawn for
  // sealings after it.
  EXPECT_GE(source.reseeds, 2);
  EXPECT_EQ(result, DrawsCipher(clean, u"", u"k"));
}

TEST(Vantrel, KeyIsRememberedPerObject) {
  clsVantrel first, second;
  const Text cipher = first.Encriptar(u"secreto", u"clave");
  EXPECT_EQ(first.Desencriptar(cipher, u""), u"secreto");
  try {
    const Text opened = second.Desencriptar(cipher, u"");
    EXPECT_NE(opened, u"secreto");
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.Description(), u"Incorrect size descriptor in Skipjack decryption");
  }
  // A fresh object with no key works under the all-zero schedule.
  clsVantrel unkeyed;
  EXPECT_EQ(unkeyed.Desencriptar(unkeyed.Encriptar(u"sin clave", u""), u""), u"sin clave");
}

TEST(Vantrel, ErrorsReachTheCallerUnchanged) {
  clsVantrel vantrel;
  try {
    vantrel.Desencriptar(Text(24, u'A'), u"clave");
    FAIL() << "opened";
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.Number(), 0x80040000u);
    EXPECT_EQ(e.Description(), u"Incorrect size descriptor in Skipjack decryption");
  }
  testing::FlakyCodePage flaky;
  flaky.fail_all = true;
  ScriptedSource source;
  clsVantrel failing(platform::Services{&flaky, &source});
  try {
    failing.Encriptar(u"texto", u"clave");
    FAIL() << "encrypted";
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.Number(), error_number::kConversion);
  }
  EXPECT_EQ(flaky.calls, 12);
}

TEST(Vantrel, BoundEndsTheCallWithAClearError) {
  const auto dirty = DrawsGiving(false, u"", u"k");
  ScriptedSource source({dirty.first, dirty.second});
  clsVantrel vantrel(platform::Services{&platform::SystemAnsiCodePage(), &source}, 5);
  try {
    vantrel.Encriptar(u"", u"k");
    FAIL() << "returned a text";
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.Number(), 0x80040000u);
    EXPECT_NE(e.Description().find(u"5 attempts"), Text::npos);
  }
  EXPECT_EQ(source.reseeds, 5);
  EXPECT_GE(clsVantrel::MaxAttempts(skipjack::SealedLength(2048)), 60000);
}

}  // namespace
}  // namespace vantrel
