#include "skipjack/skipjack_entries.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "common/checked.h"
#include "common/raised_error.h"
#include "platform/wipe.h"
#include "skipjack/cbc.h"
#include "skipjack/multi_cbc.h"
#include "skipjack/multi_seal.h"
#include "skipjack/null_free_search.h"
#include "skipjack/retry.h"
#include "skipjack/sealed_buffer.h"
#include "skipjack/sealing_helpers.h"
#include "skipjack/skipjack_fast.h"

namespace vantrel {

using skipjack::BytesWithRoom;
using skipjack::kIncorrectSize;

void SkipjackEntries::DecryptInPlaceMany(clsSkipjack& object,
                                         std::span<const std::span<std::uint8_t>> buffers,
                                         const vantrel::Text& Key,
                                         std::vector<std::optional<RaisedError>>& errors) {
  errors.assign(buffers.size(), std::nullopt);
  if (buffers.empty()) return;
  // The key rule changes nothing when it fails, so every call would fail the same way.
  errors[0] = ErrorOf([&] { object.ApplyKeyRule(Key); });
  if (errors[0]) {
    errors.assign(buffers.size(), errors[0]);
    return;
  }
  std::vector<std::span<std::uint8_t>> opening;
  opening.reserve(buffers.size());
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    errors[i] = ErrorOf([&] { skipjack::CheckCipherLength(CheckedLength(buffers[i].size())); });
    if (!errors[i]) opening.push_back(buffers[i]);
  }
  skipjack::DecryptCbcMany(*object.transform_, opening);
}

void SkipjackEntries::DecryptByteMany(clsSkipjack& object, std::span<ByteBuffer> buffers,
                                      const vantrel::Text& Key,
                                      std::vector<std::optional<RaisedError>>& errors) {
  std::vector<std::span<std::uint8_t>> spans(buffers.begin(), buffers.end());
  DecryptInPlaceMany(object, spans, Key, errors);
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    if (errors[i]) continue;
    const std::optional<std::int32_t> n = skipjack::PlainLength(buffers[i]);
    if (n) {
      skipjack::TakePlainBytes(buffers[i], *n);
      continue;
    }
    // The caller's buffer is given back as it came.
    skipjack::EncryptCbc(*object.transform_, buffers[i]);
    errors[i] = ErrorOf([] { RaiseLibraryError(kIncorrectSize); });
  }
}

void SkipjackEntries::DecryptSpanMany(clsSkipjack& object,
                                      std::span<const std::span<std::uint8_t>> buffers,
                                      const vantrel::Text& Key,
                                      std::vector<std::optional<RaisedError>>& errors,
                                      std::vector<std::span<const std::uint8_t>>& plain) {
  plain.assign(buffers.size(), {});
  DecryptInPlaceMany(object, buffers, Key, errors);
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    if (errors[i]) continue;
    const std::optional<std::int32_t> n =
        skipjack::PlainLength(std::span<const std::uint8_t, 16>(buffers[i].data(), 16),
                              static_cast<std::int64_t>(buffers[i].size()));
    if (n) {
      plain[i] = buffers[i].subspan(skipjack::kHeaderBytes, static_cast<std::size_t>(*n));
    } else {
      errors[i] = ErrorOf([] { RaiseLibraryError(kIncorrectSize); });
    }
  }
}

std::optional<vantrel::Text> SkipjackEntries::NullFreeEncryptString(clsSkipjack& object,
                                                                    const vantrel::Text& Text,
                                                                    const vantrel::Text& Key,
                                                                    std::int32_t max_attempts) {
  std::vector<SkipjackEvents*> connected;
  connected.swap(object.receivers_);
  struct Reconnect {
    std::vector<SkipjackEvents*>& live;
    std::vector<SkipjackEvents*>& saved;
    ~Reconnect() { live.swap(saved); }
  } reconnect{object.receivers_, connected};

  if (!object.services_.ansi->IsSingleByte()) {
    // The conversion can change a candidate, so only whole cipher texts can be tested.
    for (std::int32_t attempt = 0; attempt < max_attempts; ++attempt) {
      vantrel::Text candidate = object.EncryptString(Text, Key);
      if (candidate.find(u'\0') == vantrel::Text::npos) return candidate;
    }
    return std::nullopt;
  }
  // One byte per character: a candidate holds U+0000 exactly where its cipher buffer holds a 0
  // byte, so it can be dropped at its first one. The first candidate's attempts up to its random
  // values are those of the first call.
  ByteBuffer sealed;
  const platform::WipeOnExit wipe_sealed(sealed);
  const skipjack::RandomValues first = skipjack::WithRetries([&] {
    sealed = BytesWithRoom(*object.services_.ansi, Text);
    object.ApplyKeyRule(Key);
    return skipjack::LayOut(sealed, *object.services_.random);
  });
  std::optional<ByteBuffer> cipher =
      skipjack::FindNullFreeSealing(*object.transform_, sealed, first, *object.services_.random,
                                    std::max<std::int32_t>(max_attempts, 1));
  if (!cipher) return std::nullopt;
  // The one check the accepted candidate gets, as its call would run it.
  vantrel::Text candidate = object.services_.ansi->ToText(*cipher);
  object.DecryptString(candidate, Key);
  return candidate;
}

std::optional<ByteBuffer> SkipjackEntries::NullFreeEncryptByte(clsSkipjack& object,
                                                               ByteBuffer& ByteArray,
                                                               const vantrel::Text& Key,
                                                               std::int32_t max_attempts) {
  if (!object.services_.ansi->IsSingleByte()) {
    throw std::logic_error("NullFreeEncryptByte needs a single-byte code page");
  }
  const std::size_t plain_bytes = ByteArray.size();
  // A failed layout leaves the buffer as it was, so every attempt starts from the plain bytes.
  const skipjack::RandomValues first = skipjack::WithRetries([&] {
    object.ApplyKeyRule(Key);
    return skipjack::LayOut(ByteArray, *object.services_.random);
  });
  struct TakeBack {
    ByteBuffer& sealed;
    std::int32_t n;
    ~TakeBack() { skipjack::TakePlainBytes(sealed, n); }
  } take_back{ByteArray, static_cast<std::int32_t>(plain_bytes)};
  std::optional<ByteBuffer> cipher =
      skipjack::FindNullFreeSealing(*object.transform_, ByteArray, first, *object.services_.random,
                                    std::max<std::int32_t>(max_attempts, 1));
  if (!cipher) return std::nullopt;
  // The one check the accepted candidate gets, as DecryptString would run it: opening it can only
  // fail the size test, whose length field lies in the first two blocks, so only they are opened.
  std::array<std::uint8_t, 16> head;
  std::copy_n(cipher->begin(), head.size(), head.begin());
  skipjack::DecryptCbc(*object.transform_, head);
  const bool opens =
      skipjack::PlainLength(head, static_cast<std::int64_t>(cipher->size())).has_value();
  platform::SecureWipe(head.data(), head.size());
  if (!opens) RaiseLibraryError(kIncorrectSize);
  return cipher;
}

namespace {

// True when a text of this many characters (bytes, under a single-byte code page) seals to more
// than kManySealBytes.
bool LongForMany(std::size_t characters) {
  return characters > SkipjackEntries::kManySealBytes - skipjack::kHeaderBytes;
}

// The buffers of one group of values, allocated once per call.
class SealGroup {
 public:
  explicit SealGroup(std::size_t values) {
    const std::size_t most = std::min(values, SkipjackEntries::kGroup);
    // Every buffer a group uses, taken here: once a value's bytes are laid out, nothing may fail
    // before they are given back.
    jobs.reserve(most);
    this->values.reserve(most);
    sized.reserve(most);
    spans_.reserve(most);
    cipher_.resize(most * SkipjackEntries::kManySealBytes);
    opened.resize(most);
    for (ByteBuffer& b : opened) b.reserve(SkipjackEntries::kManySealBytes);
  }
  ~SealGroup() {
    platform::SecureWipe(cipher_.data(), cipher_.size());
    for (ByteBuffer& b : opened) platform::SecureWipe(b.data(), b.size());
  }
  SealGroup(const SealGroup&) = delete;
  SealGroup& operator=(const SealGroup&) = delete;

  void Clear() {
    jobs.clear();
    values.clear();
    used_ = 0;
  }

  // A job for value i over its sealed buffer (at most kManySealBytes), its cipher bytes in the
  // group's own buffer.
  void Add(std::size_t i, std::span<const std::uint8_t> sealed, skipjack::RandomValues first,
           platform::UniformSource* source, std::int32_t limit) {
    skipjack::SealJob job;
    job.sealed = sealed;
    job.first = first;
    job.source = source;
    job.limit = std::max<std::int32_t>(limit, 1);
    job.cipher = std::span<std::uint8_t>(cipher_.data() + used_, sealed.size());
    used_ += sealed.size();
    jobs.push_back(job);
    values.push_back(i);
  }

  // Opens every found job's opened buffer (holding its cipher bytes) side by side; sized[k] tells
  // whether job k's passed the size test.
  void OpenFound(const skipjack::BlockTransform& transform) {
    spans_.clear();
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      if (Found(k)) spans_.emplace_back(opened[k]);
    }
    skipjack::DecryptCbcMany(transform, spans_);
    sized.assign(jobs.size(), 0);
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      sized[k] = Found(k) && skipjack::PlainLength(opened[k]).has_value();
    }
  }

  bool Found(std::size_t k) const { return jobs[k].result == skipjack::SealJob::Result::kFound; }

  std::vector<skipjack::SealJob> jobs;
  std::vector<std::size_t> values;  // the value index of each job
  std::vector<ByteBuffer> opened;   // the check's buffers
  std::vector<char> sized;

 private:
  ByteBuffer cipher_;
  std::size_t used_ = 0;
  std::vector<std::span<std::uint8_t>> spans_;
};

// Keeps a value's error as its outcome; false when there was one.
template <class Step>
bool Outcome(NullFreeOutcome& outcome, Step&& step) {
  outcome.error = ErrorOf(step);
  return !outcome.error;
}

}  // namespace

void SkipjackEntries::NullFreeEncryptStringMany(clsSkipjack& object,
                                                std::span<const vantrel::Text> Texts,
                                                const vantrel::Text& Key,
                                                std::span<const std::int32_t> max_attempts,
                                                std::vector<NullFreeOutcome>& outcomes) {
  outcomes.assign(Texts.size(), NullFreeOutcome{});
  const auto alone = [&](std::size_t i) {
    if (max_attempts[i] <= 0) return;
    NullFreeOutcome& outcome = outcomes[i];
    Outcome(outcome, [&] {
      std::optional<vantrel::Text> found =
          NullFreeEncryptString(object, Texts[i], Key, max_attempts[i]);
      outcome.found = found.has_value();
      if (found) outcome.text = *std::move(found);
    });
  };
  if (!object.services_.ansi->IsSingleByte()) {
    for (std::size_t i = 0; i < Texts.size(); ++i) alone(i);
    return;
  }
  const platform::AnsiCodePage& ansi = *object.services_.ansi;
  SealGroup group(Texts.size());
  std::vector<ByteBuffer> sealed(std::min(Texts.size(), SkipjackEntries::kGroup));
  const platform::WipeOnExit wipe_sealed(sealed);
  std::vector<vantrel::Text> candidates(sealed.size());
  for (std::size_t first = 0; first < Texts.size(); first += SkipjackEntries::kGroup) {
    const std::size_t end = std::min(Texts.size(), first + SkipjackEntries::kGroup);
    group.Clear();
    for (std::size_t i = first; i < end; ++i) {
      if (max_attempts[i] <= 0) continue;
      if (LongForMany(Texts[i].size())) {
        // A long text's search runs its own candidates side by side.
        alone(i);
        continue;
      }
      ByteBuffer& bytes = sealed[i - first];
      skipjack::RandomValues values;
      // The first candidate's steps up to its random values, as the text's own call takes them.
      const bool laid_out = Outcome(outcomes[i], [&] {
        values = skipjack::WithRetries([&] {
          bytes = BytesWithRoom(ansi, Texts[i]);
          object.ApplyKeyRule(Key);
          return skipjack::LayOut(bytes, *object.services_.random);
        });
      });
      if (laid_out) group.Add(i, bytes, values, object.services_.random, max_attempts[i]);
    }
    skipjack::SealMany(*object.transform_, group.jobs);
    // The one check an accepted candidate gets, with the conversions its call runs.
    for (std::size_t k = 0; k < group.jobs.size(); ++k) {
      skipjack::SealJob& job = group.jobs[k];
      NullFreeOutcome& outcome = outcomes[group.values[k]];
      if (job.result == skipjack::SealJob::Result::kDrawFailed) outcome.error = job.error;
      if (!group.Found(k)) continue;
      const bool converted = Outcome(outcome, [&] {
        candidates[k] = ansi.ToText(job.cipher);
        group.opened[k] = ansi.ToBytes(candidates[k]);
        skipjack::CheckCipherLength(CheckedLength(group.opened[k].size()));
      });
      if (!converted) job.result = skipjack::SealJob::Result::kNoneFree;
    }
    group.OpenFound(*object.transform_);
    for (std::size_t k = 0; k < group.jobs.size(); ++k) {
      if (!group.Found(k)) continue;
      NullFreeOutcome& outcome = outcomes[group.values[k]];
      Outcome(outcome, [&] {
        if (!group.sized[k]) RaiseLibraryError(kIncorrectSize);
        const ByteBuffer& opened = group.opened[k];
        const std::int32_t n = *skipjack::PlainLength(opened);
        ansi.ToText(std::span<const std::uint8_t>(opened.data() + skipjack::kHeaderBytes,
                                                  static_cast<std::size_t>(n)));
        outcome.found = true;
        outcome.text = std::move(candidates[k]);
      });
    }
    for (ByteBuffer& bytes : sealed) platform::SecureWipe(bytes.data(), bytes.size());
  }
}

void SkipjackEntries::NullFreeEncryptByteMany(clsSkipjack& object, std::span<ByteBuffer> buffers,
                                              const vantrel::Text& Key,
                                              std::span<const std::int32_t> max_attempts,
                                              std::vector<NullFreeOutcome>& outcomes) {
  outcomes.assign(buffers.size(), NullFreeOutcome{});
  SealGroup group(buffers.size());
  for (std::size_t first = 0; first < buffers.size(); first += SkipjackEntries::kGroup) {
    const std::size_t end = std::min(buffers.size(), first + SkipjackEntries::kGroup);
    group.Clear();
    for (std::size_t i = first; i < end; ++i) {
      if (max_attempts[i] <= 0) continue;
      ByteBuffer& bytes = buffers[i];
      NullFreeOutcome& outcome = outcomes[i];
      if (LongForMany(bytes.size())) {
        // A long text's search runs its own candidates side by side.
        Outcome(outcome, [&] {
          std::optional<ByteBuffer> cipher =
              NullFreeEncryptByte(object, bytes, Key, max_attempts[i]);
          if (!cipher) return;
          platform::SecureWipe(bytes.data(), bytes.size());
          bytes = *std::move(cipher);
          outcome.found = true;
        });
        continue;
      }
      skipjack::RandomValues values;
      // LayOut changes nothing when it fails, so a retry starts from the caller's bytes.
      const bool laid_out = Outcome(outcome, [&] {
        values = skipjack::WithRetries([&] {
          object.ApplyKeyRule(Key);
          return skipjack::LayOut(bytes, *object.services_.random);
        });
      });
      if (laid_out) group.Add(i, bytes, values, object.services_.random, max_attempts[i]);
    }
    skipjack::SealMany(*object.transform_, group.jobs);
    for (std::size_t k = 0; k < group.jobs.size(); ++k) {
      const skipjack::SealJob& job = group.jobs[k];
      if (job.result == skipjack::SealJob::Result::kDrawFailed) {
        outcomes[group.values[k]].error = job.error;
      }
      // Within the capacity reserved for it, so this allocates nothing.
      if (group.Found(k)) group.opened[k].assign(job.cipher.begin(), job.cipher.end());
    }
    group.OpenFound(*object.transform_);
    for (std::size_t k = 0; k < group.jobs.size(); ++k) {
      const skipjack::SealJob& job = group.jobs[k];
      ByteBuffer& bytes = buffers[group.values[k]];
      NullFreeOutcome& outcome = outcomes[group.values[k]];
      if (group.sized[k]) {
        // The sealed bytes' own buffer takes the cipher buffer: the same length.
        std::copy(job.cipher.begin(), job.cipher.end(), bytes.begin());
        outcome.found = true;
        continue;
      }
      if (group.Found(k)) Outcome(outcome, [] { RaiseLibraryError(kIncorrectSize); });
      // The sealed layout still holds the caller's bytes behind its length field.
      skipjack::TakePlainBytes(bytes, *skipjack::PlainLength(bytes));
    }
  }
}

}  // namespace vantrel
