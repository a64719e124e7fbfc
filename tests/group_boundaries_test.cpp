// Every many-value entry over counts on both sides of its group (256 values) and of the pool's
// chunks: the first and the last value of every group and chunk get their own result, none is
// skipped, repeated or shifted.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/utf.h"
#include "component/clsVantrel.h"
#include "component/vantrel_entries.h"
#include "engine/cipher_pool.h"
#include "engine/utf8_values.h"
#include "platform/ansi.h"
#include "platform/code_pages.h"
#include "skipjack/skipjack_entries.h"

namespace vantrel::engine {
namespace {

// All values share one key, so a result that lands in the wrong slot still opens and shows up as
// another value's text.
constexpr char16_t kKey[] = u"clave";

// The index inside the text makes every plain text different, so a skipped, repeated or shifted
// result compares unequal.
Text PlainOf(std::size_t i) {
  return u"valor " + Utf16Number(static_cast<long long>(i));
}

ByteBuffer BytesOf(const Text& text) {
  return platform::CodePageServices(1252).ansi->ToBytes(text);
}

Text TextOf(const ByteBuffer& bytes) {
  return platform::CodePageServices(1252).ansi->ToText(bytes);
}

class GroupBoundaries : public ::testing::TestWithParam<std::size_t> {
 protected:
  // Seals one value at a time through the single call, so the expected data does not depend on the
  // many-value entries being tested.
  void SetUp() override {
    for (std::size_t i = 0; i < GetParam(); ++i) {
      plains_.push_back(PlainOf(i));
      ciphers_.push_back(maker_.Encriptar(plains_.back(), kKey));
    }
  }

  // The plain text a cipher text opens to alone, or a marker of the failure.
  Text Opened(const Text& cipher) {
    // Turning the error into text lets the comparison fail under the index trace and the loop go
    // on; no plain text starts with "<", so the marker cannot match one.
    try {
      return checker_.Desencriptar(cipher, kKey);
    } catch (const RaisedError& e) {
      return u"<" + e.Description() + u">";
    }
  }

  // Kept apart from the object each test drives, so neither sealing nor checking changes that
  // object's state.
  clsVantrel maker_, checker_;
  // Parallel lists: ciphers_[i] is the sealing of plains_[i].
  std::vector<Text> plains_, ciphers_;
};

// Sealing draws random values, so the results are opened one by one and compared with the plain
// texts, not with ciphers_.
TEST_P(GroupBoundaries, SealingsGiveEveryValueItsOwnCipherText) {
  clsVantrel object;
  const std::vector<ValueOutcome> texts = VantrelEntries::EncriptarMany(object, plains_, kKey);
  std::vector<ByteBuffer> buffers;
  for (const Text& plain : plains_) buffers.push_back(BytesOf(plain));
  std::vector<std::optional<RaisedError>> errors;
  // Seals each buffer in place and reports failures by index in errors.
  VantrelEntries::EncriptarBytesMany(object, buffers, kKey, errors);
  CipherPool pool(platform::CodePageServices(1252), 3);
  const std::vector<ValueOutcome> parallel = EncryptParallel(pool, plains_, kKey);
  // The sizes must match before the loop below indexes both results by i.
  ASSERT_EQ(texts.size(), plains_.size());
  ASSERT_EQ(parallel.size(), plains_.size());
  for (std::size_t i = 0; i < plains_.size(); ++i) {
    SCOPED_TRACE("value " + std::to_string(i));
    ASSERT_FALSE(texts[i].error || errors[i] || parallel[i].error);
    EXPECT_EQ(Opened(texts[i].text), plains_[i]);
    EXPECT_EQ(Opened(TextOf(buffers[i])), plains_[i]);
    EXPECT_EQ(Opened(parallel[i].text), plains_[i]);
  }
}

TEST_P(GroupBoundaries, OpeningsGiveEveryValueItsOwnPlainText) {
  // A cut value at the very end shows a shift: its neighbour would open in its place.
  ciphers_.back().resize(ciphers_.back().size() - 8);
  clsVantrel object;
  const std::vector<ValueOutcome> texts = VantrelEntries::DesencriptarMany(object, ciphers_, kKey);
  std::vector<ByteBuffer> buffers;
  for (const Text& cipher : ciphers_) buffers.push_back(BytesOf(cipher));
  std::vector<std::optional<RaisedError>> errors;
  VantrelEntries::DesencriptarBytesMany(object, buffers, kKey, errors);
  CipherPool pool(platform::CodePageServices(1252), 3);
  const std::vector<ValueOutcome> parallel = DecryptParallel(pool, ciphers_, kKey);
  // The byte entry above has already rewritten buffers in place, so this path needs fresh cipher
  // bytes.
  std::vector<ByteBuffer> raw;
  for (const Text& cipher : ciphers_) raw.push_back(BytesOf(cipher));
  // The spans only view raw, which must stay alive and unresized until the call below returns.
  std::vector<std::span<const std::uint8_t>> spans(raw.begin(), raw.end());
  const Utf8Outcomes utf8 = OpenManyToUtf8(platform::CodePageServices(1252), spans, kKey, 3);
  // With a count of 1 this is 0: the only value is the cut one, and just its failure is checked.
  const std::size_t last = ciphers_.size() - 1;
  for (std::size_t i = 0; i < ciphers_.size(); ++i) {
    SCOPED_TRACE("value " + std::to_string(i));
    const bool fails = i == last;
    ASSERT_EQ(texts[i].error.has_value(), fails);
    ASSERT_EQ(errors[i].has_value(), fails);
    ASSERT_EQ(parallel[i].error.has_value(), fails);
    ASSERT_EQ(utf8.Error(i) != 0, fails);
    if (fails) continue;
    EXPECT_EQ(texts[i].text, plains_[i]);
    EXPECT_EQ(TextOf(buffers[i]), plains_[i]);
    EXPECT_EQ(parallel[i].text, plains_[i]);
    EXPECT_EQ(utf8.Text(i), ToUtf8(plains_[i]));
  }
}

// With groups of 256 the counts are 1, 255, 256, 257 and 513; the last fills two groups and leaves
// a single value in a third.
INSTANTIATE_TEST_SUITE_P(Counts, GroupBoundaries,
                         ::testing::Values(std::size_t{1}, SkipjackEntries::kGroup - 1,
                                           SkipjackEntries::kGroup, SkipjackEntries::kGroup + 1,
                                           2 * SkipjackEntries::kGroup + 1),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace vantrel::engine
