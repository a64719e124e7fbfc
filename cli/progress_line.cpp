/*
 * Decides when a batch's progress is due and builds its text. Update is the gate: it returns
 * without drawing until a line is due, then estimates the time left, formats through Line or
 * CsvLine and hands the bytes to draw_. A terminal line starts with a carriage return and leaves
 * its length in shown_length_, which the next Update and Clear need to wipe it; a log line is not
 * tracked.
 */
#include "cli/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vantrel::cli {
namespace {

using Seconds = ProgressLine::Seconds;

std::string Grouped(std::uint64_t n) {
  // Built front to back: inserting into the string trips a false -Wrestrict of GCC 12 under LTO.
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits remains: 1234567 gets one before the 2 (six
    // left) and the 5 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Duration(double seconds) {
  // Rounds up, so 0:00 appears only when nothing is left: 2.1 seconds show as 0:03, and 3725 as
  // 1:02:05.
  const auto total = static_cast<std::uint64_t>(std::ceil(seconds));
  char buffer[32];
  if (total >= 3600) {
    std::snprintf(buffer, sizeof buffer, "%llu:%02llu:%02llu",
                  static_cast<unsigned long long>(total / 3600),
                  static_cast<unsigned long long>(total / 60 % 60),
                  static_cast<unsigned long long>(total % 60));
  } else {
    std::snprintf(buffer, sizeof buffer, "%llu:%02llu", static_cast<unsigned long long>(total / 60),
                  static_cast<unsigned long long>(total % 60));
  }
  return buffer;
}

}  // namespace

ProgressLine::ProgressLine(std::function<void(std::string_view)> draw,
                           std::optional<std::uint64_t> total_bytes, Clock::time_point start,
                           Timing timing)
    : draw_(std::move(draw)),
      total_bytes_(total_bytes),
      start_(start),
      timing_(timing),
      last_draw_(start) {}

ProgressLine::ProgressLine(std::function<void(std::string_view)> draw,
                           std::optional<std::uint64_t> total_bytes, Clock::time_point start)
    : ProgressLine(std::move(draw), total_bytes, start, Timing{}) {}

ProgressLine::Timing ProgressLine::OnTerminal(std::optional<double> seconds) {
  Timing timing;
  if (seconds) {
    // Asked for: the first line when asked, redrawn in place at least as often as a terminal's.
    timing.first = Seconds(*seconds);
    // Asking for 5 seconds keeps the redraw at 0.25; asking for 0.1 lowers it to 0.1.
    timing.every = std::min(timing.every, Seconds(*seconds));
  }
  return timing;
}

ProgressLine::Timing ProgressLine::IntoLog(double seconds) {
  return Timing{Seconds(seconds), Seconds(seconds), true};
}

std::string ProgressLine::Line(std::uint64_t values, double seconds,
                               std::optional<double> seconds_left) {
  // Zero elapsed time gives a rate of 0 instead of a division by zero.
  const double rate = seconds > 0 ? values / seconds : 0;
  std::string line = "vantrel: " + Grouped(values) + (values == 1 ? " value, " : " values, ") +
                     Grouped(static_cast<std::uint64_t>(rate)) + " values/s";
  if (seconds_left) line += ", " + Duration(*seconds_left) + " left";
  return line;
}

std::string ProgressLine::CsvLine(const std::string& columns, std::uint64_t records,
                                  std::uint64_t values, double seconds,
                                  std::optional<double> seconds_left) {
  const auto per_second = [&](std::uint64_t n) {
    return Grouped(static_cast<std::uint64_t>(seconds > 0 ? n / seconds : 0));
  };
  std::string line = "vantrel: " + columns + ": " + Grouped(records) +
                     (records == 1 ? " record, " : " records, ") + per_second(records) +
                     " records/s, " + per_second(values) + " values/s";
  if (seconds_left) line += ", " + Duration(*seconds_left) + " left";
  return line;
}

void ProgressLine::Update(std::uint64_t values, std::uint64_t bytes, Clock::time_point now) {
  if (!draw_) return;
  const Seconds elapsed = now - start_;
  // Until a line has been drawn only timing_.first counts, then timing_.every as well: with the
  // defaults, a line drawn at 1.1 s holds back the next until 1.35 s.
  if (elapsed < timing_.first || (drawn_ && now - last_draw_ < timing_.every)) return;
  std::optional<double> left;
  // Assumes the rest of the input goes at the average pace so far: 25 of 100 bytes after 2 s
  // leaves 2 * 0.75 / 0.25 = 6 s. Input that grew past its stated size gives 0, not a negative
  // time.
  if (total_bytes_ && *total_bytes_ > 0 && bytes > 0) {
    const double done = static_cast<double>(bytes) / static_cast<double>(*total_bytes_);
    left = done >= 1 ? 0 : elapsed.count() * (1 - done) / done;
  }
  // Spaces rather than an escape sequence clear what a longer line left, so a Windows console
  // shows it as well.
  std::string line = columns_.empty() ? Line(values, elapsed.count(), left)
                                      : CsvLine(columns_, records_, values, elapsed.count(), left);
  last_draw_ = now;
  drawn_ = true;
  if (timing_.log) {
    draw_(line + "\n");
    return;
  }
  const std::size_t length = line.size();
  if (length < shown_length_) line.append(shown_length_ - length, ' ');
  draw_("\r" + line);
  shown_ = true;
  // The length without the padding, since the spaces have already wiped the older tail.
  shown_length_ = length;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  // Two more than the line, for the carriage returns at both ends: one to go back over the line,
  // one to leave the cursor at its start.
  std::string blank(shown_length_ + 2, ' ');
  blank.front() = blank.back() = '\r';
  draw_(blank);
  shown_ = false;
  shown_length_ = 0;
}

}  // namespace vantrel::cli
