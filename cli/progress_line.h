#pragma once
// The progress line of a batch: values done, values per second and, when the size of the input
// is known, the time left. On a terminal it appears only once the batch has run for a second, is
// redrawn in place at most a few times a second, and is erased before any other message; into a
// log it is a whole line every so often, so the log keeps each one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::cli {

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  using Seconds = std::chrono::duration<double>;
  struct Timing {
    Seconds first{1.0};   // how long a batch runs before the first line
    Seconds every{0.25};  // the least time between two lines
    bool log = false;     // whole lines ended by a line end, never redrawn or erased
  };
  // The terminal's timing, or a log's with a line every `seconds`.
  static Timing OnTerminal(std::optional<double> seconds);
  static Timing IntoLog(double seconds);

  // draw receives the bytes to write; no draw means no progress is shown. total_bytes is the
  // input's size when known.
  ProgressLine(std::function<void(std::string_view)> draw, std::optional<std::uint64_t> total_bytes,
               Clock::time_point start = Clock::now());
  ProgressLine(std::function<void(std::string_view)> draw, std::optional<std::uint64_t> total_bytes,
               Clock::time_point start, Timing timing);

  // Records the values done and the input bytes they came from, and redraws when due.
  void Update(std::uint64_t values, std::uint64_t bytes, Clock::time_point now = Clock::now());
  // For CSV: the columns the line names ("a, b"), and the records done beside the values.
  void SetColumns(std::string columns) { columns_ = std::move(columns); }
  void UpdateRecords(std::uint64_t records, std::uint64_t values, std::uint64_t bytes,
                     Clock::time_point now = Clock::now()) {
    records_ = records;
    Update(values, bytes, now);
  }
  // Erases the line, if one is shown, so a message can be written; the next Update draws it again.
  void Clear();

  // The line itself, e.g. "vantrel: 1,250,000 values, 812,345 values/s, 0:03 left".
  static std::string Line(std::uint64_t values, double seconds, std::optional<double> seconds_left);
  // With columns: "vantrel: a, b: 600,000 records, 300,000 records/s, 600,000 values/s, 0:03 left".
  static std::string CsvLine(const std::string& columns, std::uint64_t records,
                             std::uint64_t values, double seconds,
                             std::optional<double> seconds_left);

 private:
  std::function<void(std::string_view)> draw_;
  std::optional<std::uint64_t> total_bytes_;
  Clock::time_point start_;
  Timing timing_;
  Clock::time_point last_draw_;
  std::string columns_;
  std::uint64_t records_ = 0;
  bool drawn_ = false;  // a line was written once
  bool shown_ = false;  // a line stands on the terminal now
  std::size_t shown_length_ = 0;
};

}  // namespace vantrel::cli
