#include "skipjack/clsSkipjack.h"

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
#include "skipjack/progress.h"
#include "skipjack/retry.h"
#include "skipjack/sealed_buffer.h"
#include "skipjack/sealing_helpers.h"
#include "skipjack/skipjack_fast.h"

namespace vantrel {
namespace {

constexpr char16_t kZeroLengthKey[] =
    u"Invalid key given to SkipJack encryption or decryption (Zero Length)";
constexpr char16_t kSelfCheckFailed[] =
    u"Skipjack encryption check failed: the cipher text does not open to the plain text under "
    u"this ANSI code page";

using skipjack::kIncorrectSize;

}  // namespace

clsSkipjack::clsSkipjack(platform::Services services)
    : clsSkipjack(services, std::make_unique<skipjack::FastTransform>()) {}

clsSkipjack::clsSkipjack(platform::Services services,
                         std::unique_ptr<skipjack::BlockTransform> transform)
    : services_(services), transform_(std::move(transform)) {}

clsSkipjack::~clsSkipjack() {
  platform::WipeString(CurrentKey_);
}

void clsSkipjack::Key(const vantrel::Text& New_Value) {
  if (New_Value == CurrentKey_) return;
  if (New_Value.empty()) RaiseLibraryError(kZeroLengthKey);
  const std::int32_t n = CheckedLength(New_Value.size());
  ByteBuffer k = services_.ansi->ToBytes(New_Value);
  const platform::WipeOnExit wipe_bytes(k);
  // Built in full before anything changes, so a failure never leaves a mixed schedule.
  skipjack::KeySchedule schedule = skipjack::BuildKeySchedule(k, n);
  const platform::WipeOnExit wipe_schedule(schedule);
  vantrel::Text copy = New_Value;
  // Nothing below can fail, so the schedule and the key text change together.
  transform_->SetSchedule(schedule);
  CurrentKey_.swap(copy);
  platform::WipeString(copy);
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
  // A handler may connect or disconnect receivers: those connected now hear this event, unless
  // disconnected before their turn; one connected meanwhile hears the next.
  const std::vector<SkipjackEvents*> connected = receivers_;
  for (SkipjackEvents* receiver : connected) {
    if (std::find(receivers_.begin(), receivers_.end(), receiver) != receivers_.end()) {
      receiver->Progress(percent);
    }
  }
}

void clsSkipjack::EncryptByte(ByteBuffer& ByteArray, const vantrel::Text& Key) {
  ApplyKeyRule(Key);
  skipjack::LayOut(ByteArray, *services_.random);
  skipjack::PercentProgress progress(CheckedLength(ByteArray.size()),
                                     [this](std::int32_t& percent) { RaiseProgress(percent); });
  skipjack::EncryptCbc(*transform_, ByteArray, &progress);
  progress.Close();
}

void clsSkipjack::DecryptByte(ByteBuffer& ByteArray, const vantrel::Text& Key) {
  ApplyKeyRule(Key);
  const std::int32_t total = CheckedLength(ByteArray.size());
  skipjack::CheckCipherLength(total);
  skipjack::PercentProgress progress(total,
                                     [this](std::int32_t& percent) { RaiseProgress(percent); });
  skipjack::DecryptCbc(*transform_, ByteArray, &progress);
  const std::optional<std::int32_t> n = skipjack::PlainLength(ByteArray);
  if (!n) {
    // Encrypting the opened buffer again under the same key gives back the caller's cipher buffer
    // exactly, so a wrong key or a damaged buffer loses nothing.
    skipjack::EncryptCbc(*transform_, ByteArray);
    RaiseLibraryError(kIncorrectSize);
  }
  skipjack::TakePlainBytes(ByteArray, *n);
  progress.Close();
}

vantrel::Text clsSkipjack::DecryptString(const vantrel::Text& Text, const vantrel::Text& Key) {
  ByteBuffer bytes = services_.ansi->ToBytes(Text);
  DecryptByte(bytes, Key);
  return services_.ansi->ToText(bytes);
}

vantrel::Text clsSkipjack::EncryptString(const vantrel::Text& Text, const vantrel::Text& Key) {
  return skipjack::WithRetries([&]() -> vantrel::Text {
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
  });
}

}  // namespace vantrel
