#pragma once
// A ranged input (a regular file) cut into ranges that the workers read themselves, each range
// becoming the whole lines or CSV records that start in it. The ranges are planned by byte
// counts alone; where a line or record starts is found by the worker that reads the range, so no
// one thread reads every byte.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/batch.h"
#include "engine/batch_chunk.h"

namespace vantrel::engine {

class RangeReader {
 public:
  // The input is [begin, end) of source, and begin starts a line or record.
  RangeReader(RangeSource& source, std::uint64_t begin, std::uint64_t end, BatchMode mode);

  struct Range {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    // The range's place among those planned, from 0.
    std::size_t sequence = 0;
  };

  // The next range, of about bytes (at least 1), or nothing at the end. From one thread.
  std::optional<Range> Next(std::size_t bytes);

  // On a worker: the lines or records that start in range, into input, from the first start at
  // or after its begin up to the first at or after its end, so the ranges before and after find
  // the same starts and every line or record is read exactly once. A CSV record starts after a
  // LF outside quotes, which depends on the quotes of every range before: a range waits until
  // the one before it has counted its own. Raises what the source raises; returns with input
  // empty once Cancel was called.
  void Read(const Range& range, InputBytes& input);

  // Wakes every Read still waiting, for a batch that stops.
  void Cancel();

 private:
  void ReadLines(const Range& range, InputBytes& input);
  void ReadRecords(const Range& range, InputBytes& input);
  // Just after the first LF at or after begin - 1, or end when there is none before end.
  std::uint64_t LineStartIn(std::uint64_t begin, std::uint64_t end);
  // Appends to input from at, in growing blocks, up to and including the first LF for which
  // is_end holds (given the byte's offset in input), or to the input's end.
  template <class IsEnd>
  void ReadOnToEnd(std::uint64_t at, InputBytes& input, IsEnd is_end);

  RangeSource& source_;
  const std::uint64_t begin_;
  const std::uint64_t end_;
  const BatchMode mode_;
  std::uint64_t next_ = 0;
  // CSV: whether each planned range starts inside quotes (0 or 1), once known; kUnknown before.
  static constexpr signed char kUnknown = -1;
  std::mutex mutex_;
  std::condition_variable known_;
  std::vector<signed char> quoted_at_;
  bool cancelled_ = false;
};

}  // namespace vantrel::engine
