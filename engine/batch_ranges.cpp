#include "engine/batch_ranges.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/limits.h"

namespace vantrel::engine {
namespace {

// The quotes in bytes, found a word at a time: an export holds few.
std::size_t CountQuotes(const char* bytes, std::size_t size) {
  std::size_t quotes = 0;
  for (const char* end = bytes + size;;) {
    const void* quote = std::memchr(bytes, '"', static_cast<std::size_t>(end - bytes));
    if (!quote) return quotes;
    ++quotes;
    bytes = static_cast<const char*>(quote) + 1;
  }
}

// Just past the first LF outside quotes in bytes [from, size), where quoted tells whether from
// is inside quotes; nothing when there is none, quoted then telling the state at the end.
std::optional<std::size_t> PastRecordEnd(const char* bytes, std::size_t from, std::size_t size,
                                         bool& quoted) {
  for (std::size_t i = from; i < size; ++i) {
    if (bytes[i] == '"') {
      quoted = !quoted;
    } else if (bytes[i] == '\n' && !quoted) {
      return i + 1;
    }
  }
  return std::nullopt;
}

}  // namespace

RangeReader::RangeReader(RangeSource& source, std::uint64_t begin, std::uint64_t end,
                         BatchMode mode)
    : source_(source), begin_(begin), end_(std::max(begin, end)), mode_(mode), next_(begin) {
  // The data starts a record, outside quotes.
  quoted_at_.push_back(0);
}

std::optional<RangeReader::Range> RangeReader::Next(std::size_t bytes) {
  if (next_ >= end_) return std::nullopt;
  Range range;
  range.begin = next_;
  range.end = next_ + std::min<std::uint64_t>(std::max<std::size_t>(bytes, 1), end_ - next_);
  next_ = range.end;
  std::lock_guard<std::mutex> lock(mutex_);
  range.sequence = quoted_at_.size() - 1;
  quoted_at_.push_back(kUnknown);
  return range;
}

void RangeReader::Cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
  }
  known_.notify_all();
}

void RangeReader::Read(const Range& range, InputBytes& input) {
  input.clear();
  if (mode_ == BatchMode::kCsv) {
    ReadRecords(range, input);
  } else {
    ReadLines(range, input);
  }
}

void RangeReader::ReadLines(const Range& range, InputBytes& input) {
  const std::uint64_t first =
      range.begin == begin_ ? range.begin : LineStartIn(range.begin, range.end);
  // A range inside one long line starts none.
  if (first >= range.end) return;
  input.resize(static_cast<std::size_t>(range.end - first));
  source_.ReadAt(first, std::span<char>(input.data(), input.size()));
  if (range.end == end_ || input.back() == '\n') return;
  // The last line goes on past the range: read on to its line end.
  ReadOnToEnd(range.end, input,
              [](const char* block, std::size_t size) -> std::optional<std::size_t> {
                if (const void* lf = std::memchr(block, '\n', size)) {
                  return static_cast<std::size_t>(static_cast<const char*>(lf) - block) + 1;
                }
                return std::nullopt;
              });
}

std::uint64_t RangeReader::LineStartIn(std::uint64_t begin, std::uint64_t end) {
  char probe[4096];
  for (std::uint64_t at = begin - 1; at < end;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof probe, end - at));
    source_.ReadAt(at, std::span<char>(probe, n));
    if (const void* lf = std::memchr(probe, '\n', n)) {
      return at + static_cast<std::uint64_t>(static_cast<const char*>(lf) - probe) + 1;
    }
    at += n;
  }
  return end;
}

void RangeReader::ReadRecords(const Range& range, InputBytes& input) {
  const bool first = range.begin == begin_;
  // The byte before the range tells whether a record starts at its first byte.
  const std::uint64_t from = first ? range.begin : range.begin - 1;
  const std::size_t before = first ? 0 : 1;
  input.resize(static_cast<std::size_t>(range.end - from));
  try {
    source_.ReadAt(from, std::span<char>(input.data(), input.size()));
  } catch (...) {
    // The ranges after this one cannot learn where they start: they give up, and this one's
    // failure stops the batch.
    Cancel();
    throw;
  }
  const std::size_t quotes = CountQuotes(input.data() + before, input.size() - before);
  bool quoted = false;
  bool quoted_at_end = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    known_.wait(lock, [&] { return cancelled_ || quoted_at_[range.sequence] != kUnknown; });
    if (cancelled_) {
      input.clear();
      return;
    }
    quoted = quoted_at_[range.sequence] == 1;
    quoted_at_end = quoted != (quotes % 2 == 1);
    quoted_at_[range.sequence + 1] = quoted_at_end ? 1 : 0;
  }
  known_.notify_all();

  std::size_t start = 0;
  if (!first) {
    if (input[0] == '\n' && !quoted) {
      start = 1;
    } else {
      bool state = quoted;
      start = PastRecordEnd(input.data(), 1, input.size(), state).value_or(input.size());
    }
  }
  // No record starts in the range: its bytes belong to the one before.
  if (start >= input.size()) {
    input.clear();
    return;
  }
  input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(start));
  if (range.end == end_ || (input.back() == '\n' && !quoted_at_end)) return;
  // The last record goes on past the range: read on to its end.
  bool state = quoted_at_end;
  ReadOnToEnd(range.end, input, [&state](const char* block, std::size_t size) {
    return PastRecordEnd(block, 0, size, state);
  });
}

template <class IsEnd>
void RangeReader::ReadOnToEnd(std::uint64_t at, InputBytes& input, IsEnd is_end) {
  std::size_t block = 4096;
  while (at < end_) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block, end_ - at));
    const std::size_t had = input.size();
    input.resize(had + n);
    source_.ReadAt(at, std::span<char>(input.data() + had, n));
    if (const std::optional<std::size_t> past = is_end(input.data() + had, n)) {
      input.resize(had + *past);
      return;
    }
    at += n;
    block = std::min(2 * block, kChunkBytes);
  }
}

}  // namespace vantrel::engine
