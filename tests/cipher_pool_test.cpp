// The parallel runner: outcomes in input order and equal to the single calls, whatever the number
// of threads, and no clsVantrel ever used by two threads at once.
#include "engine/cipher_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/raised_error.h"
#include "component/clsVantrel.h"

namespace vantrel::engine {
namespace {

const Text kKey = u"clave de prueba";

// The run length cycles every 40 and the letter every 26, so a pair of both comes back only after
// 520 values, more than the 500 used here. i = 27 gives "value ", 27 times 'b', then "#"; at
// multiples of 40 the run is empty.
Text Plain(std::size_t i) {
  return u"value " + Text(i % 40, u'a' + i % 26) + u"#";
}

// Good cipher texts of distinct plain texts, with failing ones among them: a wrong key, a cut
// one, one of the wrong length, an empty one.
std::vector<Text> MixedCipherTexts(std::size_t count) {
  clsVantrel maker;
  clsVantrel other;
  std::vector<Text> texts;
  for (std::size_t i = 0; i < count; ++i) {
    Text cipher = maker.Encriptar(Plain(i), kKey);
    // Of 500 values 181 are altered, 46 by case 3 and 45 by each of the others; the remaining
    // residues keep their good cipher text.
    switch (i % 11) {
      case 3:
        cipher = other.Encriptar(Plain(i), u"otra clave");
        break;
      case 5:
        // Eight is the block size in bytes, so where one character stands for one byte this cut
        // still leaves whole blocks, unlike the extra character in case 7.
        cipher.resize(cipher.size() - 8);
        break;
      case 7:
        cipher.push_back(u'x');
        break;
      case 9:
        cipher.clear();
        break;
    }
    texts.push_back(std::move(cipher));
  }
  return texts;
}

TEST(DecryptParallel, EachOutcomeIsTheSingleCallsInInputOrder) {
  const std::vector<Text> texts = MixedCipherTexts(500);
  std::vector<ValueOutcome> single;
  clsVantrel alone;
  for (const Text& text : texts) {
    ValueOutcome outcome;
    try {
      outcome.text = alone.Desencriptar(text, kKey);
    } catch (const RaisedError& e) {
      outcome.error = e;
    }
    single.push_back(std::move(outcome));
  }
  // 500 does not divide by 7, so the values cannot be shared out evenly there.
  for (unsigned jobs : {1u, 2u, 7u, 0u}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    const std::vector<ValueOutcome> many =
        DecryptParallel(texts, kKey, platform::SystemServices(), jobs);
    ASSERT_EQ(many.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      SCOPED_TRACE("value " + std::to_string(i));
      // Presence is compared first and stops the test on a mismatch, since both errors are
      // dereferenced below.
      ASSERT_EQ(many[i].error.has_value(), single[i].error.has_value());
      if (single[i].error) {
        EXPECT_EQ(many[i].error->Number(), single[i].error->Number());
        EXPECT_EQ(many[i].error->Description(), single[i].error->Description());
      } else {
        EXPECT_EQ(many[i].text, single[i].text);
        // This also holds the altered values to an error: one that opened without it would have to
        // equal Plain(i).
        EXPECT_EQ(many[i].text, Plain(i));
      }
    }
  }
  EXPECT_TRUE(DecryptParallel({}, kKey, platform::SystemServices(), 4).empty());
}

TEST(EncryptParallel, EveryCipherTextOpensToItsOwnPlainText) {
  std::vector<Text> plain;
  for (std::size_t i = 0; i < 300; ++i) plain.push_back(Plain(i));
  const std::vector<ValueOutcome> sealed =
      EncryptParallel(plain, kKey, platform::SystemServices(), 5);
  ASSERT_EQ(sealed.size(), plain.size());
  clsVantrel opener;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    ASSERT_FALSE(sealed[i].error) << i;
    EXPECT_EQ(sealed[i].text.find(u'\0'), Text::npos);
    EXPECT_EQ(opener.Desencriptar(sealed[i].text, kKey), plain[i]) << i;
  }
}

// On fresh objects an empty key is the all-zero schedule in every thread, as on one fresh object.
TEST(DecryptParallel, EmptyKeyOnFreshObjectsIsTheZeroSchedule) {
  clsVantrel fresh;
  std::vector<Text> texts;
  for (std::size_t i = 0; i < 64; ++i) texts.push_back(fresh.Encriptar(Plain(i), u""));
  const std::vector<ValueOutcome> opened =
      DecryptParallel(texts, u"", platform::SystemServices(), 4);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_FALSE(opened[i].error) << i;
    EXPECT_EQ(opened[i].text, Plain(i));
  }
}

TEST(CipherPool, JobsFromManyThreadsRunEachObjectOnOneThreadAtATime) {
  CipherPool pool(platform::SystemServices(), 4);
  // These locals are destroyed before the pool, which is declared first, so every job holding them
  // by reference must have ended by then; the get() calls below wait for that.
  std::mutex mutex;
  std::map<const clsVantrel*, int> busy;
  std::atomic<int> overlaps{0};
  std::atomic<int> runs{0};
  std::vector<std::thread> submitters;
  // Each submitter appends to its own list, and the lists are read only after the joins, so they
  // need no lock.
  std::vector<std::future<void>> done[3];
  for (int s = 0; s < 3; ++s) {
    submitters.emplace_back([&, s] {
      for (int j = 0; j < 100; ++j) {
        // The job may run after its loop turn has ended, so it must not use s or j, only the
        // test's own locals.
        done[s].push_back(pool.Submit([&](Worker& worker) {
          clsVantrel& object = worker.object;
          {
            std::lock_guard<std::mutex> lock(mutex);
            // A first job finds 0 and leaves 1; a second on the same object meanwhile finds 1 and
            // counts an overlap. The lock ends before the cipher work, as holding it would keep
            // jobs apart and hide overlaps.
            if (busy[&object]++ != 0) ++overlaps;
          }
          object.Desencriptar(object.Encriptar(u"x", kKey), kKey);
          ++runs;
          std::lock_guard<std::mutex> lock(mutex);
          --busy[&object];
        }));
      }
    });
  }
  for (std::thread& t : submitters) t.join();
  for (auto& list : done) {
    for (std::future<void>& f : list) f.get();
  }
  EXPECT_EQ(runs.load(), 300);
  EXPECT_EQ(overlaps.load(), 0);
  // Entries stay in the map at zero, so its size is the number of distinct objects used, at most
  // one per thread.
  EXPECT_LE(busy.size(), 4u);
}

TEST(CipherPool, AJobsExceptionReachesItsFutureAndTheOthersRun) {
  // With one thread, the job after the failing one can run only if that thread outlives the
  // exception.
  for (unsigned threads : {1u, 3u}) {
    CipherPool pool(platform::SystemServices(), threads);
    std::atomic<int> runs{0};
    std::future<void> first = pool.Submit([&](Worker&) { ++runs; });
    std::future<void> failing =
        pool.Submit([](Worker&) { throw std::runtime_error("job failed"); });
    std::future<void> last = pool.Submit([&](Worker&) { ++runs; });
    EXPECT_THROW(failing.get(), std::runtime_error);
    first.get();
    last.get();
    EXPECT_EQ(runs.load(), 2);
  }
}

}  // namespace
}  // namespace vantrel::engine
