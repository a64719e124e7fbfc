// The cipher object over the fast transform against the same object over the reference
// transform: the same bytes, the same Progress values and the same buffer contents at every event.
#include <gtest/gtest.h>

#include "common/raised_error.h"
#include "skipjack/clsSkipjack.h"
#include "test_support.h"
#include "tests/reference/skipjack_reference.h"

namespace vantrel {
namespace {

using reference::ReferenceSkipjack;
using testing::FlakyCodePage;
using testing::Hex;
using testing::ScriptedSource;

// Records each Progress value with the watched buffer as it stands at that moment.
class Watcher : public SkipjackEvents {
 public:
  void Progress(std::int32_t& Percent) override {
    events.push_back(Percent);
    buffers.push_back(watched ? *watched : ByteBuffer{});
    if (static_cast<int>(events.size()) == store_100_at) Percent = 100;
  }
  const ByteBuffer* watched = nullptr;
  int store_100_at = -1;
  std::vector<std::int32_t> events;
  std::vector<ByteBuffer> buffers;
};

struct SealingRun {
  ByteBuffer sealed, opened;
  Watcher seal_events, open_events;
  std::u16string error;
};

// Seals n bytes under key and opens the result under open_key, watching the buffer throughout.
template <class Cipher>
SealingRun SealAndOpen(std::size_t n, const Text& key, const Text& open_key,
                       int store_100_at = -1) {
  ScriptedSource source({0.125f, 0.6f, 0.3f, 0.9f});
  Cipher cipher(platform::Services{&platform::SystemAnsiCodePage(), &source});
  SealingRun run;
  ByteBuffer buffer(n);
  for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(i * 7 + n);
  run.seal_events.watched = &buffer;
  cipher.Connect(&run.seal_events);
  cipher.EncryptByte(buffer, key);
  cipher.Disconnect(&run.seal_events);
  run.sealed = buffer;
  run.open_events.watched = &buffer;
  run.open_events.store_100_at = store_100_at;
  cipher.Connect(&run.open_events);
  try {
    cipher.DecryptByte(buffer, open_key);
  } catch (const RaisedError& e) {
    run.error = e.Description();
  }
  run.opened = buffer;
  return run;
}

void ExpectSame(const SealingRun& fast, const SealingRun& plain, const std::string& what) {
  ASSERT_EQ(Hex(fast.sealed), Hex(plain.sealed)) << what;
  ASSERT_EQ(Hex(fast.opened), Hex(plain.opened)) << what;
  ASSERT_EQ(fast.error, plain.error) << what;
  ASSERT_EQ(fast.seal_events.events, plain.seal_events.events) << what;
  ASSERT_EQ(fast.open_events.events, plain.open_events.events) << what;
  ASSERT_EQ(fast.seal_events.buffers, plain.seal_events.buffers) << what;
  ASSERT_EQ(fast.open_events.buffers, plain.open_events.buffers) << what;
}

TEST(FastSealing, SameBytesEventsAndBufferStatesForManyLengthsAndKeys) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 80; ++n) lengths.push_back(n);
  for (std::size_t n : {100, 255, 256, 257, 788, 1000, 4093, 4096, 10007, 70000}) {
    lengths.push_back(n);
  }
  const Text keys[] = {u"",
                       u"k",
                       u"ten chars!",
                       Text(33, u'q') + u"x",
                       Text(128, u'z'),
                       u"Se\u00F1or " + Text(150, u'\u00E9')};
  for (const Text& key : keys) {
    for (std::size_t n : lengths) {
      const std::string what =
          "n = " + std::to_string(n) + ", key length " + std::to_string(key.size());
      ExpectSame(SealAndOpen<clsSkipjack>(n, key, key), SealAndOpen<ReferenceSkipjack>(n, key, key),
                 what);
    }
  }
}

// A wrong key fails the size test after the loop's events; the buffer is left alike.
TEST(FastSealing, WrongKeyFailsAlike) {
  for (std::size_t n : {0, 9, 64, 5000}) {
    const SealingRun fast = SealAndOpen<clsSkipjack>(n, u"right", u"wrong");
    EXPECT_EQ(fast.error, u"Incorrect size descriptor in Skipjack decryption");
    ExpectSame(fast, SealAndOpen<ReferenceSkipjack>(n, u"right", u"wrong"),
               "n = " + std::to_string(n));
  }
}

TEST(FastSealing, ReceiverStoring100AtTheLastLoopEventAlike) {
  // 4096 bytes open in 4112 bytes: the loop raises 0..99, the 100th event is the last of the loop.
  const SealingRun fast = SealAndOpen<clsSkipjack>(4096, u"key", u"key", 100);
  ExpectSame(fast, SealAndOpen<ReferenceSkipjack>(4096, u"key", u"key", 100), "store 100");
  EXPECT_EQ(fast.open_events.events.size(), 100u);
}

// Texts with conversions failing on chosen calls: the retries of EncryptString come out alike.
TEST(FastSealing, StringsAndRetriesAlike) {
  for (const std::vector<int>& fail_calls :
       {std::vector<int>{}, std::vector<int>{1, 3, 6}, std::vector<int>{2, 4, 5, 8}}) {
    for (std::size_t n : {0, 7, 300, 2049}) {
      const Text text(n, u'\u00F1');
      FlakyCodePage fast_page, plain_page;
      fast_page.fail_calls = plain_page.fail_calls = fail_calls;
      ScriptedSource fast_source({0.1f, 0.2f, 0.3f}), plain_source({0.1f, 0.2f, 0.3f});
      clsSkipjack fast(platform::Services{&fast_page, &fast_source});
      ReferenceSkipjack plain(platform::Services{&plain_page, &plain_source});
      const Text cipher = fast.EncryptString(text, u"clave");
      ASSERT_EQ(cipher, plain.EncryptString(text, u"clave")) << n;
      EXPECT_EQ(fast.DecryptString(cipher, u""), plain.DecryptString(cipher, u""));
      EXPECT_EQ(fast_source.reseeds, plain_source.reseeds);
    }
  }
}

// A Key set that fails leaves the folded tables of the old key in force.
TEST(FastSealing, FailedKeyKeepsTheOldTables) {
  FlakyCodePage page;
  page.fail_calls = {2};
  ScriptedSource source, plain_source;
  clsSkipjack fast(platform::Services{&page, &source});
  fast.Key(u"alpha");
  EXPECT_THROW(fast.Key(u"beta"), RaisedError);
  ReferenceSkipjack plain(platform::Services{&platform::SystemAnsiCodePage(), &plain_source});
  plain.Key(u"alpha");
  ByteBuffer a = {1, 2, 3}, b = a;
  fast.EncryptByte(a, u"");
  plain.EncryptByte(b, u"");
  EXPECT_EQ(Hex(a), Hex(b));
}

}  // namespace
}  // namespace vantrel
