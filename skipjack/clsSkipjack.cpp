#include "skipjack/clsSkipjack.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "common/checked.h"
#include "common/raised_error.h"
#include "common/utf.h"
#include "platform/memory.h"

namespace vantrel {
namespace {

using skipjack::DecryptTable;
using skipjack::EncryptTable;
using skipjack::Row;

constexpr char16_t kZeroLengthKey[] =
    u"Invalid key given to SkipJack encryption or decryption (Zero Length)";
constexpr char16_t kIncorrectSize[] = u"Incorrect size descriptor in Skipjack decryption";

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
    : services_(services), FTable_(skipjack::FTableFromHex(skipjack::kFTableHex)) {}

void clsSkipjack::Key(const vantrel::Text& New_Value) {
  if (New_Value == CurrentKey_) return;
  if (New_Value.empty()) RaiseLibraryError(kZeroLengthKey);
  const std::int32_t n = CheckedLength(New_Value.size());
  ByteBuffer k = services_.ansi->ToBytes(New_Value);
  // Built in full before anything changes, so a failure never leaves a mixed schedule.
  const skipjack::KeySchedule schedule = skipjack::BuildKeySchedule(k, n);
  std::fill(k.begin(), k.end(), std::uint8_t{0});
  vantrel::Text copy = New_Value;
  KeySchedule_ = schedule;
  CurrentKey_.swap(copy);
  std::fill(copy.begin(), copy.end(), u'\0');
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
  EncryptTable table{};
  std::int32_t percent = 0;
  std::int32_t threshold = 0;
  for (std::int32_t off = 0; off < total; off += 8) {
    LoadRow(bytes + off, table[0]);
    for (int i = 0; i < 4; ++i) table[0][i] ^= table[32][i];
    skipjack::EncryptBlock(FTable_, KeySchedule_, table);
    StoreRow(table[32], bytes + off);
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
  DecryptTable table{};
  std::int32_t percent = 0;
  std::int32_t threshold = 0;
  for (std::int32_t off = 0; off < total; off += 8) {
    LoadRow(bytes + off, table[32]);
    skipjack::DecryptBlock(FTable_, KeySchedule_, table);
    for (int i = 0; i < 4; ++i) table[0][i] ^= table[33][i];
    StoreRow(table[0], bytes + off);
    ProgressStep(off, total, percent, threshold);
    table[33] = table[32];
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
  EncryptTable table{};
  for (std::size_t off = 0; off < sealed.size(); off += 8) {
    LoadRow(sealed.data() + off, table[0]);
    for (int i = 0; i < 4; ++i) table[0][i] ^= table[32][i];
    skipjack::EncryptBlock(FTable_, KeySchedule_, table);
    StoreRow(table[32], sealed.data() + off);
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
      EncryptByte(bytes, Key);
      vantrel::Text candidate = services_.ansi->ToText(bytes);
      DecryptString(candidate, Key);
      return candidate;
    } catch (const RaisedError&) {
      if (!protection) throw;
    } catch (const std::bad_alloc&) {
      if (!protection) RaiseOutOfMemory();
    }
    failed_attempts = CheckedIncrement(failed_attempts);
  }
}

}  // namespace vantrel
