// clsSkipjack: the key rules, the sealed-buffer format, progress events, the size test and the
// retries of EncryptString.
#include "skipjack/clsSkipjack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "common/raised_error.h"
#include "skipjack/sealed_buffer.h"
#include "skipjack/skipjack_entries.h"
#include "test_support.h"
#include "tests/reference/skipjack_reference.h"

namespace vantrel {
namespace {

using testing::Bytes;
using testing::FlakyCodePage;
using testing::FromHex;
using testing::Hex;
using testing::ScriptedSource;

constexpr char16_t kSizeError[] = u"Incorrect size descriptor in Skipjack decryption";

// Records every Progress value; optionally stores a value into Percent at a given event.
class Recorder : public SkipjackEvents {
 public:
  void Progress(std::int32_t& Percent) override {
    values.push_back(Percent);
    if (static_cast<int>(values.size()) == store_at) Percent = store_value;
  }
  std::vector<std::int32_t> values;
  int store_at = -1;
  std::int32_t store_value = 0;
};

// Skipjack-CBC written independently of the sealing code: big-endian words, zero IV.
ByteBuffer ReferenceCbc(const ByteBuffer& plain, const ByteBuffer& key10) {
  const auto schedule = skipjack::BuildKeySchedule(key10, static_cast<std::int32_t>(key10.size()));
  const auto f = skipjack::FTableFromHex(skipjack::kFTableHex);
  ByteBuffer out(plain.size());
  skipjack::Row chain{};
  for (std::size_t off = 0; off < plain.size(); off += 8) {
    reference::EncryptTable t{};
    for (int i = 0; i < 4; ++i) {
      t[0][i] = static_cast<std::uint16_t>(((plain[off + 2 * i] << 8) | plain[off + 2 * i + 1]) ^
                                           chain[i]);
    }
    reference::EncryptBlock(f, schedule, t);
    chain = t[32];
    for (int i = 0; i < 4; ++i) {
      out[off + 2 * i] = chain[i] >> 8;
      out[off + 2 * i + 1] = chain[i] & 0xFF;
    }
  }
  return out;
}

std::uint32_t Scaled(float u) {
  return static_cast<std::uint32_t>(std::nearbyint(static_cast<double>(u) * 2147483647.0));
}

ByteBuffer Le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

ByteBuffer Concat(std::initializer_list<ByteBuffer> parts) {
  ByteBuffer out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Fixture {
  ScriptedSource source;
  clsSkipjack cipher{platform::Services{&platform::SystemAnsiCodePage(), &source}};
};

TEST(Sealing, SealedLengthBoundaries) {
  const std::pair<int, int> cases[] = {{0, 16},  {4, 16},  {5, 24}, {12, 24},
                                       {13, 32}, {20, 32}, {21, 40}};
  for (auto [n, t] : cases) {
    Fixture fx;
    ByteBuffer buffer(static_cast<std::size_t>(n), 0x5A);
    fx.cipher.EncryptByte(buffer, u"key");
    EXPECT_EQ(buffer.size(), static_cast<std::size_t>(t)) << "n = " << n;
    EXPECT_EQ(skipjack::SealedLength(n), t);
    fx.cipher.DecryptByte(buffer, u"");
    EXPECT_EQ(buffer, ByteBuffer(static_cast<std::size_t>(n), 0x5A)) << "n = " << n;
  }
  EXPECT_THROW(skipjack::SealedLength(0x7FFFFFFF - 11), RaisedError);
  EXPECT_EQ(skipjack::SealedLength(0x7FFFFFFF - 19), 0x7FFFFFF8);
}

// With a 10-character key the cipher buffer is standard Skipjack-CBC over the sealed layout:
// two random values below 2^31, the length, the bytes, zero fill.
TEST(Sealing, CipherBufferIsSkipjackCbcOverTheSealedLayout) {
  const float u1 = 0.99999994f;  // the largest float below 1: byte 3 is still below 0x80
  const float u2 = 0.5f;         // 1073741823.5 rounds half to even
  ScriptedSource source({u1, u2});
  clsSkipjack cipher(platform::Services{&platform::SystemAnsiCodePage(), &source});
  ByteBuffer buffer = Bytes("abc");
  cipher.EncryptByte(buffer, u"0123456789");

  EXPECT_EQ(Scaled(u1), 2147483519u);
  EXPECT_EQ(Scaled(u2), 1073741824u);
  const ByteBuffer sealed =
      Concat({Le32(2147483519u), Le32(1073741824u), FromHex("03 00 00 00 61 62 63 00")});
  EXPECT_LT(sealed[3], 0x80);
  EXPECT_LT(sealed[7], 0x80);
  const ByteBuffer expected = ReferenceCbc(sealed, Bytes("0123456789"));
  EXPECT_EQ(Hex(buffer), Hex(expected));
  EXPECT_EQ(source.reseeds, 1);
}

TEST(Sealing, SameBytesSealDifferentlyAndOpenAlike) {
  clsSkipjack cipher;
  ByteBuffer a = Bytes("the same bytes");
  ByteBuffer b = a;
  cipher.EncryptByte(a, u"k");
  cipher.EncryptByte(b, u"k");
  EXPECT_NE(a, b);
  cipher.DecryptByte(a, u"k");
  cipher.DecryptByte(b, u"");
  EXPECT_EQ(a, Bytes("the same bytes"));
  EXPECT_EQ(b, a);
}

TEST(Keys, FreshObjectUsesTheAllZeroScheduleOfU0000Keys) {
  Fixture fresh, zeros;
  ByteBuffer a = Bytes("zero schedule");
  ByteBuffer b = a;
  fresh.cipher.EncryptByte(a, u"");
  zeros.cipher.EncryptByte(b, Text(3, u'\0'));
  EXPECT_EQ(Hex(a), Hex(b));
  fresh.cipher.DecryptByte(a, u"");
  EXPECT_EQ(a, Bytes("zero schedule"));
}

// Keys that expand to the same 128 schedule bytes encrypt alike; others do not.
TEST(Keys, ScheduleRepeatsTheKeyAndCutsAt128) {
  const std::u16string k128(128, u'x');
  std::u16string long_a = k128 + u"tail one";
  std::u16string long_b = k128 + u"other";
  const std::pair<Text, Text> same[] = {
      {u"abc", u"abcabc"}, {long_a, long_b}, {u"q", Text(128, u'q')}};
  const std::pair<Text, Text> different[] = {
      {u"Key", u"key"}, {u"abc", u"abcab"}, {k128, k128.substr(0, 127) + u"y"}};
  auto seal = [](const Text& key) {
    Fixture fx;
    ByteBuffer buffer = Bytes("schedule probe");
    fx.cipher.EncryptByte(buffer, key);
    return buffer;
  };
  for (const auto& [a, b] : same) EXPECT_EQ(seal(a), seal(b)) << a.size() << " vs " << b.size();
  for (const auto& [a, b] : different) EXPECT_NE(seal(a), seal(b)) << a.size();
}

TEST(Keys, EmptyKeyRefusedOnlyAfterAKeyWasAccepted) {
  Fixture fx;
  EXPECT_NO_THROW(fx.cipher.Key(u""));
  fx.cipher.Key(u"first");
  EXPECT_NO_THROW(fx.cipher.Key(u"first"));
  try {
    fx.cipher.Key(u"");
    FAIL() << "no error";
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.Number(), 0x80040000u);
    EXPECT_EQ(e.Description(),
              u"Invalid key given to SkipJack encryption or decryption (Zero Length)");
  }
  // The previous key stays in force.
  Fixture other;
  ByteBuffer a = Bytes("still keyed"), b = a;
  fx.cipher.EncryptByte(a, u"");
  other.cipher.EncryptByte(b, u"first");
  EXPECT_EQ(a, b);
}

TEST(Keys, ConversionShorterThanTheKeyIsOutOfRangeAndKeepsTheOldKey) {
  testing::EmptyCodePage empty;
  ScriptedSource source;
  clsSkipjack cipher(platform::Services{&empty, &source});
  try {
    cipher.Key(u"abc");
    FAIL() << "no error";
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.Number(), error_number::kOutOfRange);
  }
  // Still unkeyed: an empty key is no error.
  EXPECT_NO_THROW(cipher.Key(u""));
}

TEST(Keys, DoubleByteKeyUsesOnlyItsFirstNBytes) {
  testing::DoubleByteCodePage dbcs;
  auto seal = [&](const Text& key) {
    ScriptedSource source;
    clsSkipjack cipher(platform::Services{&dbcs, &source});
    ByteBuffer buffer = Bytes("dbcs");
    cipher.EncryptByte(buffer, key);
    return buffer;
  };
  // U+00E9 gives the bytes 80 E9, so "\u00E9a" gives 80 E9 61 of which n = 2 are used.
  ScriptedSource source;
  clsSkipjack plain(platform::Services{&platform::SystemAnsiCodePage(), &source});
  ByteBuffer expected = Bytes("dbcs");
  plain.EncryptByte(expected, Text{u'\u20AC', u'\u00E9'});  // 80 E9 in code page 1252
  EXPECT_EQ(seal(u"\u00E9a"), expected);
}

TEST(Progress, ValuesAndClosingEvent) {
  // At off = 464 of 800 the quotient times 100 comes out just below 58: 0, 2, ..., 56, 57, 59, ...
  std::vector<std::int32_t> t800;
  for (int p = 0; p <= 56; p += 2) t800.push_back(p);
  for (int p = 57; p <= 99; p += 2) t800.push_back(p);
  t800.push_back(100);
  const std::pair<int, std::vector<std::int32_t>> cases[] = {
      {16, {0, 50, 100}},
      {24, {0, 33, 66, 100}},
      {32, {0, 25, 50, 75, 100}},
      {112, {0, 7, 14, 21, 28, 35, 42, 50, 57, 64, 71, 78, 85, 92, 100}},
      {800, t800},
  };
  for (const auto& [t, expected] : cases) {
    Fixture fx;
    Recorder recorder;
    fx.cipher.Connect(&recorder);
    ByteBuffer buffer(static_cast<std::size_t>(t - 12), 1);
    fx.cipher.EncryptByte(buffer, u"k");
    EXPECT_EQ(recorder.values, expected) << "encrypt, T = " << t;
    recorder.values.clear();
    fx.cipher.DecryptByte(buffer, u"k");
    EXPECT_EQ(recorder.values, expected) << "decrypt, T = " << t;
  }
}

TEST(Progress, ReceiverStoring100SuppressesTheClosingEvent) {
  Fixture fx;
  Recorder recorder;
  recorder.store_at = 4;  // the last loop event for T = 32
  recorder.store_value = 100;
  fx.cipher.Connect(&recorder);
  ByteBuffer buffer(20, 1);
  fx.cipher.EncryptByte(buffer, u"k");
  EXPECT_EQ(recorder.values, (std::vector<std::int32_t>{0, 25, 50, 75}));
  fx.cipher.Disconnect(&recorder);
  recorder.values.clear();
  fx.cipher.EncryptByte(buffer, u"k");
  EXPECT_TRUE(recorder.values.empty());
}

// A handler may connect receivers (enough to move the list's storage) and disconnect others: a
// receiver disconnected before its turn hears nothing more, one connected hears the next event.
TEST(Progress, HandlersMayConnectAndDisconnectReceivers) {
  Fixture fx;
  Recorder late, victim;
  std::vector<Recorder> crowd(100);
  class Connecting : public Recorder {
   public:
    void Progress(std::int32_t& Percent) override {
      Recorder::Progress(Percent);
      if (values.size() != 1) return;
      for (Recorder& r : *crowd) cipher->Connect(&r);
      cipher->Connect(late);
      cipher->Disconnect(victim);
    }
    clsSkipjack* cipher;
    std::vector<Recorder>* crowd;
    Recorder *late, *victim;
  } connecting;
  connecting.cipher = &fx.cipher;
  connecting.crowd = &crowd;
  connecting.late = &late;
  connecting.victim = &victim;
  fx.cipher.Connect(&connecting);
  fx.cipher.Connect(&victim);
  ByteBuffer buffer(20, 1);
  fx.cipher.EncryptByte(buffer, u"k");
  EXPECT_EQ(connecting.values, (std::vector<std::int32_t>{0, 25, 50, 75, 100}));
  EXPECT_TRUE(victim.values.empty());
  EXPECT_EQ(late.values, (std::vector<std::int32_t>{25, 50, 75, 100}));
  EXPECT_EQ(crowd.back().values, late.values);
}

// The entry for a cipher text without U+0000 raises no event on either road, and leaves the
// receivers connected.
TEST(Progress, NullFreeEncryptStringRaisesNoEvent) {
  for (bool single_byte : {true, false}) {
    FlakyCodePage page;
    page.single_byte = single_byte;
    ScriptedSource source;
    clsSkipjack cipher(platform::Services{&page, &source});
    Recorder recorder;
    cipher.Connect(&recorder);
    const std::optional<Text> found =
        SkipjackEntries::NullFreeEncryptString(cipher, Text(40, u'a'), u"k", 50);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(cipher.DecryptString(*found, u""), Text(40, u'a'));
    EXPECT_EQ(recorder.values, (std::vector<std::int32_t>{0, 14, 28, 42, 57, 71, 85, 100}))
        << "single-byte " << single_byte;
  }
}

TEST(Opening, RefusedLengthsLeaveTheBufferAndRaiseNoEvent) {
  for (std::size_t size : {0, 8, 10, 15, 17}) {
    Fixture fx;
    Recorder recorder;
    fx.cipher.Connect(&recorder);
    ByteBuffer buffer(size, 0xA5);
    try {
      fx.cipher.DecryptByte(buffer, u"k");
      FAIL() << "accepted " << size << " bytes";
    } catch (const RaisedError& e) {
      EXPECT_EQ(e.Number(), 0x80040000u);
      EXPECT_NE(e.Description().find(u"cipher buffer"), Text::npos);
    }
    EXPECT_EQ(buffer, ByteBuffer(size, 0xA5));
    EXPECT_TRUE(recorder.values.empty());
  }
}

// A wrong key, a missing last block and an extra block fail the size test; the caller's cipher
// buffer comes back unchanged and the closing event is not raised.
TEST(Opening, SizeTestFailuresKeepTheCipherBuffer) {
  Fixture fx;
  ByteBuffer sealed = Bytes("twenty-four bytes of plain text");
  fx.cipher.EncryptByte(sealed, u"right key");
  ASSERT_EQ(sealed.size(), 48u);
  struct Case {
    const char* name;
    ByteBuffer buffer;
    Text key;
  };
  ByteBuffer truncated(sealed.begin(), sealed.end() - 8);
  ByteBuffer lengthened = sealed;
  lengthened.insert(lengthened.end(), sealed.begin(), sealed.begin() + 8);
  const Case cases[] = {{"wrong key", sealed, u"wrong key"},
                        {"truncated", truncated, u"right key"},
                        {"lengthened", lengthened, u"right key"}};
  for (const auto& c : cases) {
    Fixture opener;
    Recorder recorder;
    opener.cipher.Connect(&recorder);
    ByteBuffer buffer = c.buffer;
    try {
      opener.cipher.DecryptByte(buffer, c.key);
      FAIL() << c.name << ": opened";
    } catch (const RaisedError& e) {
      EXPECT_EQ(e.Number(), 0x80040000u);
      EXPECT_EQ(e.Description(), kSizeError) << c.name;
    }
    EXPECT_EQ(Hex(buffer), Hex(c.buffer)) << c.name;
    ASSERT_FALSE(recorder.values.empty());
    EXPECT_NE(recorder.values.back(), 100) << c.name;
  }
}

TEST(Opening, NegativeLengthFieldsFailTheSizeTest) {
  for (std::int32_t n : {-1, -2, -3}) {
    const ByteBuffer sealed =
        Concat({Le32(7), Le32(9), Le32(static_cast<std::uint32_t>(n)), ByteBuffer(4, 0)});
    ByteBuffer cipher = ReferenceCbc(sealed, Bytes("0123456789"));
    Fixture fx;
    try {
      fx.cipher.DecryptByte(cipher, u"0123456789");
      FAIL() << "opened n = " << n;
    } catch (const RaisedError& e) {
      EXPECT_EQ(e.Description(), kSizeError);
    }
  }
}

// CBC error propagation: a changed byte garbles its own block and flips the same bits one block on.
TEST(Opening, ChangedCipherByteGarblesOneBlockAndFlipsTheNext) {
  Fixture fx;
  const ByteBuffer plain(40, 0x33);
  ByteBuffer buffer = plain;
  fx.cipher.EncryptByte(buffer, u"k");
  ASSERT_EQ(buffer.size(), 56u);
  buffer[8 * 3 + 5] ^= 0x21;  // block 3 holds plain bytes 12..19
  fx.cipher.DecryptByte(buffer, u"k");
  ASSERT_EQ(buffer.size(), plain.size());
  ByteBuffer expected = plain;
  expected[8 * 4 + 5 - 12] ^= 0x21;
  for (int i = 0; i < 8; ++i) expected[8 * 3 - 12 + i] = buffer[8 * 3 - 12 + i];
  EXPECT_EQ(Hex(buffer), Hex(expected));
  EXPECT_NE(ByteBuffer(buffer.begin() + 12, buffer.begin() + 20), ByteBuffer(8, 0x33));
}

TEST(Strings, EmptyTextSealsTo16CharactersAndBack) {
  clsSkipjack cipher;
  const Text cipher_text = cipher.EncryptString(u"", u"key");
  EXPECT_EQ(cipher_text.size(), 16u);
  EXPECT_EQ(cipher.DecryptString(cipher_text, u"key"), u"");
  EXPECT_THROW(cipher.DecryptString(u"", u"key"), RaisedError);
  const Text accented = Text(u"Canci\u00F3n \u20AC ") + u'\0' + u" fin";
  EXPECT_EQ(cipher.DecryptString(cipher.EncryptString(accented, u"k"), u"k"), accented);
}

// Where the conversion can change a cipher text, no changed one is returned as good.
TEST(Strings, EncryptStringNeverReturnsACipherTextTheCodePageChanged) {
  testing::LossyByteCodePage lossy;
  clsSkipjack cipher(platform::Services{&lossy, &platform::SystemUniformSource()});
  const Text text = u"forty bytes of plain text, long enough..";
  for (int i = 0; i < 60; ++i) {
    const Text cipher_text = cipher.EncryptString(text, u"clave");
    ASSERT_EQ(cipher.DecryptString(cipher_text, u"clave"), text) << "call " << i;
  }
}

// A failing attempt here stops at its first conversion; a whole one converts the key once and
// then four times (text, candidate, check both ways). Attempts 1..11 absorb a failure.
TEST(Strings, EncryptStringRetriesElevenFailuresAndPassesTheTwelfth) {
  for (int failing_attempts : {1, 11, 12}) {
    FlakyCodePage flaky;
    for (int a = 0; a < failing_attempts; ++a) flaky.fail_calls.push_back(a + 1);
    ScriptedSource source;
    clsSkipjack cipher(platform::Services{&flaky, &source});
    if (failing_attempts < 12) {
      const Text result = cipher.EncryptString(u"retry", u"k");
      EXPECT_EQ(source.reseeds, 1) << failing_attempts;
      EXPECT_EQ(result.size(), 24u);
    } else {
      try {
        cipher.EncryptString(u"retry", u"k");
        FAIL() << "no error after 12 failures";
      } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number(), error_number::kConversion);
        EXPECT_EQ(e.Description(), u"conversion failed on purpose");
      }
    }
    EXPECT_EQ(flaky.calls, failing_attempts < 12 ? failing_attempts + 5 : 12);
  }
}

}  // namespace
}  // namespace vantrel
