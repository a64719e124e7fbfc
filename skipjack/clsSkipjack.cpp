#include "skipjack/clsSkipjack.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <utility>

#include "common/checked.h"
#include "common/raised_error.h"
#include "common/utf.h"
#include "platform/memory.h"
#include "platform/wipe.h"
#include "skipjack/null_free_search.h"

namespace vantrel {
namespace {

using skipjack::Row;

constexpr char16_t kZeroLengthKey[] =
    u"Invalid key given to SkipJack encryption or decryption (Zero Length)";
constexpr char16_t kIncorrectSize[] = u"Incorrect size descriptor in Skipjack decryption";
constexpr char16_t kSelfCheckFailed[] =
    u"Skipjack encryption check failed: the cipher text does not open to the plain text under "
    u"this ANSI code page";

void StoreLittleEndian32(std::uint8_t* p, std::uint32_t v) {
  p[0] = v & 0xFF;
  p[1] = (v >> 8) & 0xFF;
  p[2] = (v >> 16) & 0xFF;
  p[3] = (v >> 24) & 0xFF;
}

std::int32_t LoadLittleEndian32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                   (static_cast<std::uint32_t>(p[3]) << 24));
}

// The byte pairs are swapped before and after the block loop so that little-endian word loads
// see each block's words big-endian.
void SwapPairs(ByteBuffer& buffer) {
  for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) std::swap(buffer[i], buffer[i + 1]);
}

void LoadRow(const std::uint8_t* p, Row& row) {
  for (int i = 0; i < 4; ++i) row[i] = static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
}

void StoreRow(const Row& row, std::uint8_t* p) {
  for (int i = 0; i < 4; ++i) {
    p[2 * i] = row[i] & 0xFF;
    p[2 * i + 1] = row[i] >> 8;
  }
}

// A uniform draw scaled to 0..2^31-1, rounded half to even.
std::uint32_t DrawRandomValue(platform::UniformSource& source) {
  const float u = source.NextUniform();
  return static_cast<std::uint32_t>(std::nearbyint(static_cast<double>(u) * 2147483647.0));
}

void ResizeBuffer(ByteBuffer& buffer, std::size_t size) {
  try {
    buffer.resize(size);
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  }
}

}  // namespace

std::int32_t SealedLength(std::int32_t n) {
  std::int32_t t = CheckedAdd(n, 12);
  const std::int32_t r = t % 8;
  if (r != 0) t = CheckedAdd(t, 8 - r);
  return t;
}

clsSkipjack::clsSkipjack(platform::Services services)
    : services_(services), FTable_(skipjack::FTableFromHex(skipjack::kFTableHex)) {
  skipjack::FoldKey(FTable_, KeySchedule_, Folded_);
}

void clsSkipjack::Key(const vantrel::Text& New_Value) {
  if (New_Value == CurrentKey_) return;
  if (New_Value.empty()) RaiseLibraryError(kZeroLengthKey);
  const std::int32_t n = CheckedLength(New_Value.size());
  ByteBuffer k = services_.ansi->ToBytes(New_Value);
  // Built in full before anything changes, so a failure never leaves a mixed schedule.
  const skipjack::KeySchedule schedule = skipjack::BuildKeySchedule(k, n);
  platform::SecureWipe(k.data(), k.size());
  vantrel::Text copy = New_Value;
  // Nothing below can fail, so the schedule, its folded tables and the key text change together.
  KeySchedule_ = schedule;
  skipjack::FoldKey(FTable_, KeySchedule_, Folded_);
  CurrentKey_.swap(copy);
  platform::WipeString(copy);
}

clsSkipjack::~clsSkipjack() {
  platform::WipeString(CurrentKey_);
  platform::SecureWipe(KeySchedule_.data(), KeySchedule_.size());
  platform::SecureWipe(&Folded_, sizeof(Folded_));
}

void clsSkipjack::ApplyKeyRule(const vantrel::Text& key) {
  if (!key.empty()) Key(key);
}

void clsSkipjack::Connect(SkipjackEvents* receiver) {
  receivers_.push_back(receiver);
}

void clsSkipjack::Disconnect(SkipjackEvents* receiver) {
  receivers_.erase(std::remove(receivers_.begin(), receivers_.end(), receiver), receivers_.end());
}

void clsSkipjack::RaiseProgress(std::int32_t& percent) {
  for (SkipjackEvents* receiver : receivers_) receiver->Progress(percent);
}

void clsSkipjack::ProgressStep(std::int32_t off, std::int32_t total, std::int32_t& percent,
                               std::int32_t& threshold) {
  if (off < threshold) return;
  percent = static_cast<std::int32_t>(
      std::floor((static_cast<double>(off) / static_cast<double>(total)) * 100.0));
  threshold = static_cast<std::int32_t>(std::nearbyint(
      (static_cast<double>(percent + 1) / 100.0) * static_cast<double>(total) + 1.0));
  RaiseProgress(percent);
}

void clsSkipjack::ClosingEvent(std::int32_t percent) {
  if (percent == 100) return;
  std::int32_t hundred = 100;
  RaiseProgress(hundred);
}

void clsSkipjack::EncryptByte(ByteBuffer& ByteArray, const vantrel::Text& Key) {
  ApplyKeyRule(Key);
  const std::int32_t n = CheckedLength(ByteArray.size());
  const std::int32_t total = SealedLength(n);
  // Drawn before the buffer is touched, so a failing source leaves the caller's bytes as they were.
  services_.random->Reseed();
  const std::uint32_t random1 = DrawRandomValue(*services_.random);
  const std::uint32_t random2 = DrawRandomValue(*services_.random);

  ResizeBuffer(ByteArray, static_cast<std::size_t>(total));
  std::uint8_t* bytes = ByteArray.data();
  platform::MoveMemory(bytes + 12, bytes, static_cast<std::size_t>(n));
  StoreLittleEndian32(bytes + 8, static_cast<std::uint32_t>(n));
  StoreLittleEndian32(bytes, random1);
  StoreLittleEndian32(bytes + 4, random2);

  SwapPairs(ByteArray);
  Row chain{};
  std::int32_t percent = 0;
  std::int32_t threshold = 0;
  for (std::int32_t off = 0; off < total; off += 8) {
    Row row;
    LoadRow(bytes + off, row);
    for (int i = 0; i < 4; ++i) row[i] ^= chain[i];
    skipjack::EncryptRow(Folded_, row);
    StoreRow(row, bytes + off);
    chain = row;
    ProgressStep(off, total, percent, threshold);
  }
  SwapPairs(ByteArray);
  ClosingEvent(percent);
}

void clsSkipjack::DecryptByte(ByteBuffer& ByteArray, const vantrel::Text& Key) {
  ApplyKeyRule(Key);
  const std::int32_t total = CheckedLength(ByteArray.size());
  if (total % 8 != 0 || total < 16) {
    RaiseLibraryError(u"Invalid cipher buffer length in Skipjack decryption: " +
                      Utf16Number(total) +
                      u" bytes (a cipher buffer is a multiple of 8 bytes, at least 16)");
  }
  std::uint8_t* bytes = ByteArray.data();
  SwapPairs(ByteArray);
  Row chain{};
  std::int32_t percent = 0;
  std::int32_t threshold = 0;
  for (std::int32_t off = 0; off < total;) {
    // Several blocks at once where none of them is due to raise an event, so no receiver can
    // see a block written before its turn; otherwise one block, exactly in the order of the loop.
    constexpr std::int32_t group = 8 * skipjack::kLanes;
    if (off + group - 8 < threshold && off + group <= total) {
      Row rows[skipjack::kLanes], cipher[skipjack::kLanes];
      for (int k = 0; k < skipjack::kLanes; ++k) {
        LoadRow(bytes + off + 8 * k, rows[k]);
        cipher[k] = rows[k];
      }
      skipjack::DecryptRowsLanes(Folded_, rows);
      for (int k = 0; k < skipjack::kLanes; ++k) {
        const Row& previous = k == 0 ? chain : cipher[k - 1];
        for (int i = 0; i < 4; ++i) rows[k][i] ^= previous[i];
        StoreRow(rows[k], bytes + off + 8 * k);
      }
      chain = cipher[skipjack::kLanes - 1];
      off += group;
      continue;
    }
    Row row;
    LoadRow(bytes + off, row);
    const Row cipher = row;
    skipjack::DecryptRow(Folded_, row);
    for (int i = 0; i < 4; ++i) row[i] ^= chain[i];
    StoreRow(row, bytes + off);
    ProgressStep(off, total, percent, threshold);
    chain = cipher;
    off += 8;
  }
  SwapPairs(ByteArray);

  const std::int32_t n = LoadLittleEndian32(bytes + 8);
  if (n < 0 || total - n < 12 || total - n > 19) {
    // Encrypting the opened buffer again under the same key gives back the caller's cipher buffer
    // exactly, so a wrong key or a damaged buffer loses nothing.
    RestoreCipherBuffer(ByteArray);
    RaiseLibraryError(kIncorrectSize);
  }
  platform::MoveMemory(bytes, bytes + 12, static_cast<std::size_t>(n));
  ByteArray.resize(static_cast<std::size_t>(n));
  ClosingEvent(percent);
}

void clsSkipjack::RestoreCipherBuffer(ByteBuffer& sealed) const noexcept {
  SwapPairs(sealed);
  Row chain{};
  for (std::size_t off = 0; off < sealed.size(); off += 8) {
    Row row;
    LoadRow(sealed.data() + off, row);
    for (int i = 0; i < 4; ++i) row[i] ^= chain[i];
    skipjack::EncryptRow(Folded_, row);
    StoreRow(row, sealed.data() + off);
    chain = row;
  }
  SwapPairs(sealed);
}

vantrel::Text clsSkipjack::DecryptString(const vantrel::Text& Text, const vantrel::Text& Key) {
  ByteBuffer bytes = services_.ansi->ToBytes(Text);
  DecryptByte(bytes, Key);
  return services_.ansi->ToText(bytes);
}

vantrel::Text clsSkipjack::EncryptString(const vantrel::Text& Text, const vantrel::Text& Key) {
  std::int16_t failed_attempts = 0;
  bool protection = true;
  for (;;) {
    if (failed_attempts > 10) protection = false;
    try {
      ByteBuffer bytes = services_.ansi->ToBytes(Text);
      if (services_.ansi->IsSingleByte()) {
        EncryptByte(bytes, Key);
        vantrel::Text candidate = services_.ansi->ToText(bytes);
        DecryptString(candidate, Key);
        return candidate;
      }
      // A multi-byte code page can change a cipher text on its way to a text and back, and the
      // length test alone lets most such changes through: the opened bytes must be the plain ones.
      const ByteBuffer plain = bytes;
      EncryptByte(bytes, Key);
      vantrel::Text candidate = services_.ansi->ToText(bytes);
      ByteBuffer opened = services_.ansi->ToBytes(candidate);
      DecryptByte(opened, Key);
      if (opened != plain) RaiseLibraryError(kSelfCheckFailed);
      return candidate;
    } catch (const RaisedError&) {
      if (!protection) throw;
    } catch (const std::bad_alloc&) {
      if (!protection) RaiseOutOfMemory();
    }
    failed_attempts = CheckedIncrement(failed_attempts);
  }
}

namespace {

// Draws the candidates after the first as their EncryptString calls would: a failed draw is one
// failed attempt of that call, tried again up to the call's limit. A failure past the limit is
// kept, not raised, since the call that meets it runs only if every earlier candidate held a 0.
class ProtectedDraws final : public skipjack::CandidateDraws {
 public:
  ProtectedDraws(platform::UniformSource& source, std::uint32_t random1, std::uint32_t random2)
      : source_(source), first_{random1, random2} {}

  bool Draw(std::uint32_t& random1, std::uint32_t& random2) override {
    if (!drawn_first_) {
      drawn_first_ = true;
      random1 = first_[0];
      random2 = first_[1];
      return true;
    }
    std::int16_t failed_attempts = 0;
    for (;;) {
      const bool protection = failed_attempts <= 10;
      try {
        source_.Reseed();
        random1 = DrawRandomValue(source_);
        random2 = DrawRandomValue(source_);
        return true;
      } catch (const RaisedError&) {
        if (!protection) {
          failure_ = std::current_exception();
          return false;
        }
      } catch (const std::bad_alloc&) {
        if (!protection) {
          failure_ =
              std::make_exception_ptr(RaisedError(error_number::kOutOfMemory, u"Out of memory"));
          return false;
        }
      }
      failed_attempts = CheckedIncrement(failed_attempts);
    }
  }

  std::exception_ptr Failure() const { return failure_; }

 private:
  platform::UniformSource& source_;
  std::uint32_t first_[2];
  bool drawn_first_ = false;
  std::exception_ptr failure_;
};

}  // namespace

std::optional<vantrel::Text> clsSkipjack::FirstNullFreeEncryptString(const vantrel::Text& Text,
                                                                     const vantrel::Text& Key,
                                                                     std::int32_t max_candidates) {
  // The first candidate's attempts, as far as its random values: each failure in them is one
  // failed attempt of the first EncryptString call.
  std::int16_t failed_attempts = 0;
  ByteBuffer sealed;
  std::uint32_t random1 = 0, random2 = 0;
  for (;;) {
    const bool protection = failed_attempts <= 10;
    try {
      sealed = services_.ansi->ToBytes(Text);
      ApplyKeyRule(Key);
      const std::int32_t n = CheckedLength(sealed.size());
      const std::int32_t total = SealedLength(n);
      services_.random->Reseed();
      random1 = DrawRandomValue(*services_.random);
      random2 = DrawRandomValue(*services_.random);
      ResizeBuffer(sealed, static_cast<std::size_t>(total));
      platform::MoveMemory(sealed.data() + 12, sealed.data(), static_cast<std::size_t>(n));
      StoreLittleEndian32(sealed.data() + 8, static_cast<std::uint32_t>(n));
      break;
    } catch (const RaisedError&) {
      if (!protection) throw;
    } catch (const std::bad_alloc&) {
      if (!protection) RaiseOutOfMemory();
    }
    failed_attempts = CheckedIncrement(failed_attempts);
  }

  ProtectedDraws draws(*services_.random, random1, random2);
  ByteBuffer cipher;
  const bool found = skipjack::FindNullFreeSealing(
      Folded_, sealed, std::max<std::int32_t>(max_candidates, 1), draws, cipher);
  std::fill(sealed.begin(), sealed.end(), std::uint8_t{0});
  if (!found) {
    if (draws.Failure()) std::rethrow_exception(draws.Failure());
    return std::nullopt;
  }
  // The one check the accepted candidate gets, as its EncryptString call would run it.
  vantrel::Text candidate = services_.ansi->ToText(cipher);
  DecryptString(candidate, Key);
  return candidate;
}

}  // namespace vantrel
