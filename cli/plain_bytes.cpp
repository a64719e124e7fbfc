#include "cli/plain_bytes.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "cli/errors.h"
#include "common/raised_error.h"
#include "common/utf.h"
#include "component/clsVantrel.h"
#include "component/vantrel_entries.h"
#include "engine/plain_text.h"

namespace vantrel::cli {
namespace {

// Input bytes per slice: their UTF-16 text is at most as many units.
constexpr std::size_t kSliceBytes = std::size_t{1} << 16;

}  // namespace

PlainBytes::PlainBytes(const platform::AnsiCodePage& page, unsigned codepage, bool lossy)
    : page_(page), codepage_(codepage), lossy_(lossy) {}

void PlainBytes::Expect(std::uint64_t utf8_bytes) {
  // Room that cannot be had now is left to grow as the bytes come, as far as memory allows.
  if (utf8_bytes > std::numeric_limits<std::size_t>::max() / 2) return;
  try {
    bytes_.reserve(VantrelEntries::SealedCapacity(static_cast<std::size_t>(utf8_bytes)));
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

void PlainBytes::Append(std::string_view utf8) {
  while (!utf8.empty() && !invalid_at_) {
    const std::string_view part = utf8.substr(0, kSliceBytes);
    utf8.remove_prefix(part.size());
    if (carry_.empty()) {
      Decode(part, true);
    } else {
      std::string joined = carry_ + std::string(part);
      offset_ -= carry_.size();
      carry_.clear();
      Decode(joined, true);
    }
  }
}

void PlainBytes::Finish() {
  if (!invalid_at_ && !carry_.empty()) {
    const std::string rest = std::move(carry_);
    carry_.clear();
    offset_ -= rest.size();
    Decode(rest, false);
  }
  if (invalid_at_) throw InvalidPlainUtf8(static_cast<std::size_t>(*invalid_at_));
  if (failure_) std::rethrow_exception(failure_);
}

void PlainBytes::Decode(std::string_view utf8, bool more_follows) {
  slice_.clear();
  std::size_t bad = 0;
  const std::optional<std::size_t> took = AppendFromUtf8(utf8, more_follows, slice_, &bad);
  if (!took) {
    invalid_at_ = offset_ + bad;
    ByteBuffer().swap(bytes_);
    return;
  }
  offset_ += utf8.size();
  carry_.assign(utf8.substr(*took));
  Convert(slice_);
}

void PlainBytes::Convert(const Text& slice) {
  units_ += static_cast<std::int64_t>(slice.size());
  if (failure_) return;
  try {
    const ByteBuffer bytes = page_.ToBytes(slice);
    // A single-byte code page converts each unit on its own, so a slice that comes back whole
    // tells what the whole text would.
    if (!lossy_ && page_.ToText(bytes) != slice) {
      const std::optional<std::string> lost = DescribeLostCharacter(slice, codepage_, characters_);
      if (lost) throw LostPlainCharacter(*lost, codepage_);
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  } catch (const InputError&) {
    failure_ = std::current_exception();
  } catch (const RaisedError&) {
    failure_ = std::current_exception();
  }
  if (failure_) {
    ByteBuffer().swap(bytes_);
    return;
  }
  // Every high surrogate of valid UTF-8 starts a pair, which counts as one character.
  characters_ += slice.size() -
                 static_cast<std::size_t>(std::count_if(
                     slice.begin(), slice.end(), [](char16_t c) { return IsHighSurrogate(c); }));
}

}  // namespace vantrel::cli
