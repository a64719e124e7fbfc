// A batch of lines or CSV records read by ranges of a file, each worker cutting its own range at
// line or record starts, held to the same batch read in order by one thread: the same output and
// the same failures whatever the lengths, line ends and quoted line breaks, and a file that
// changes while read refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/batch.h"
#include "engine/limits.h"
#include "tests/scratch_directory.h"
#include "tool_io/streams.h"

namespace vantrel {
namespace {

// A file's bytes in memory, read in order or (ranged) at offsets from begin.
class MemorySource final : public engine::ByteSource, engine::RangeSource {
 public:
  MemorySource(std::string bytes, bool ranged, std::size_t begin = 0)
      : bytes_(std::move(bytes)), ranged_(ranged), at_(begin), begin_(begin) {}

  std::size_t Read(std::span<char> buffer) override {
    const std::size_t n = std::min(buffer.size(), bytes_.size() - at_);
    std::memcpy(buffer.data(), bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  std::optional<std::uint64_t> Size() const override { return bytes_.size(); }
  engine::RangeSource* Ranges() override { return ranged_ ? this : nullptr; }

  // The file loses its last bytes after the first read at an offset.
  bool shrinks = false;
  // The file's time changes while it is read.
  bool touched = false;

 private:
  std::uint64_t Begin() const override { return begin_; }
  std::uint64_t End() const override { return bytes_.size(); }
  void ReadAt(std::uint64_t offset, std::span<char> buffer) override {
    const std::size_t size = shrinks && reads_++ > 0 ? bytes_.size() / 2 : bytes_.size();
    if (offset + buffer.size() > size) throw std::runtime_error("it became shorter");
    std::memcpy(buffer.data(), bytes_.data() + offset, buffer.size());
  }
  void CheckUnchanged() override {
    if (touched) throw std::runtime_error("it changed while it was read");
  }

  std::string bytes_;
  bool ranged_;
  std::size_t at_;
  std::size_t begin_;
  std::atomic<int> reads_{0};
};

class StringSink final : public engine::ByteSink {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

class Failures final : public engine::BatchReport {
 public:
  void Failure(const engine::BatchFailure& failure) override { lines.push_back(failure.line); }
  void Progress(std::uint64_t, std::uint64_t, std::uint64_t) override {}
  std::vector<std::uint64_t> lines;
};

struct Outcome {
  std::string output;
  std::vector<std::uint64_t> failed_lines;
  engine::BatchResult result;
};

// Every value is read as base64 and fails (a '!' is no digit) or is empty, and on_error keeps
// each failing line as it was: the output then shows exactly which bytes each line held.
Outcome Decrypt(MemorySource& source, unsigned jobs,
                engine::BatchMode mode = engine::BatchMode::kLines) {
  engine::BatchSpec spec;
  spec.command = engine::Command::kDecrypt;
  spec.mode = mode;
  spec.columns = {"v"};
  spec.on_error = engine::OnError::kKeep;
  spec.jobs = jobs;
  StringSink sink;
  Failures report;
  Outcome run;
  run.result = engine::RunBatch(spec, {u"key"}, source, sink, report);
  run.output = std::move(sink.text);
  run.failed_lines = std::move(report.lines);
  return run;
}

// Lines of many lengths, ending in LF or CRLF, empty ones, and lines far longer than a chunk, so
// that range boundaries fall before, inside and after line ends and inside one long line.
std::string MixedLines(std::size_t count, bool final_newline) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t length = i % 997 == 0 ? 3 * engine::kChunkBytes + i : (i * 37) % 300;
    text += std::to_string(i) + "!" + std::string(length, static_cast<char>('a' + i % 26));
    if (i % 11 == 0) text += '\r';
    text += '\n';
    if (i % 13 == 0) text += i % 2 ? "\r\n" : "\n";
  }
  if (!final_newline) text += "last!without a line end\r";
  return text;
}

// The same text read by ranges on jobs workers and in order on one: the same output, failures
// and counts.
void ExpectRangedAsInOrder(const std::string& text, unsigned jobs, engine::BatchMode mode) {
  SCOPED_TRACE("jobs " + std::to_string(jobs));
  MemorySource in_order(text, false), ranged(text, true);
  const Outcome expected = Decrypt(in_order, 1, mode);
  const Outcome got = Decrypt(ranged, jobs, mode);
  EXPECT_TRUE(got.output == expected.output);
  EXPECT_EQ(got.failed_lines, expected.failed_lines);
  EXPECT_EQ(got.result.records, expected.result.records);
  EXPECT_EQ(got.result.values, expected.result.values);
  EXPECT_EQ(got.result.columns.at(0).empty, expected.result.columns.at(0).empty);
}

TEST(BatchRanges, EveryLineOnceAndInOrderWhereverTheRangesFall) {
  for (const bool final_newline : {true, false}) {
    SCOPED_TRACE("final newline " + std::to_string(final_newline));
    const std::string text = MixedLines(5000, final_newline);
    for (const unsigned jobs : {1u, 2u, 7u}) {
      ExpectRangedAsInOrder(text, jobs, engine::BatchMode::kLines);
    }
  }
}

// A CSV whose quoted fields hold LF, CRLF and doubled quotes, some far longer than a chunk, so
// that ranges start inside quotes, just after a quote, and inside one field that spans several.
std::string MixedRecords(std::size_t count, bool final_newline) {
  std::string text = "id,v,notes\r\n";
  for (std::size_t i = 0; i < count; ++i) {
    std::string notes;
    if (i % 5 == 0) {
      const std::size_t length = i % 601 == 0 ? 2 * engine::kChunkBytes + i : (i * 53) % 400;
      notes = "\"" + std::string(length, 'n') + "\n\"\"line\r\nbreak\"\"\n\"";
    } else if (i % 7 == 0) {
      notes = "\"\"";
    } else {
      notes = std::string((i * 31) % 200, static_cast<char>('a' + i % 26));
    }
    text +=
        std::to_string(i) + "," + std::to_string(i) + "!" + std::string(i % 90, 'v') + "," + notes;
    text += i % 3 ? "\n" : "\r\n";
  }
  if (!final_newline) text += "last,x!,\"no line end\"";
  return text;
}

TEST(BatchRanges, EveryRecordOnceAndInOrderWhereverTheRangesFall) {
  for (const bool final_newline : {true, false}) {
    SCOPED_TRACE("final newline " + std::to_string(final_newline));
    const std::string text = MixedRecords(6000, final_newline);
    for (const unsigned jobs : {1u, 3u, 8u}) {
      ExpectRangedAsInOrder(text, jobs, engine::BatchMode::kCsv);
    }
  }
}

TEST(BatchRanges, AMalformedRecordStopsWhereItStandsInOrder) {
  // A quote inside an unquoted field far into the file: the ranges after it would start where
  // the quotes' count says, but the batch stops at that record first, as in order.
  std::string text = MixedRecords(4000, true);
  const std::size_t at = text.find("\n3001,");
  ASSERT_NE(at, std::string::npos);
  text.insert(at + 7, "bro\"ken");
  for (const unsigned jobs : {1u, 6u}) {
    MemorySource in_order(text, false), ranged(text, true);
    const Outcome expected = Decrypt(in_order, 1, engine::BatchMode::kCsv);
    const Outcome got = Decrypt(ranged, jobs, engine::BatchMode::kCsv);
    ASSERT_TRUE(expected.result.stopped);
    EXPECT_TRUE(got.result.stopped);
    EXPECT_EQ(got.result.stop_record, expected.result.stop_record);
    EXPECT_EQ(got.result.stop_line, expected.result.stop_line);
    EXPECT_TRUE(got.output == expected.output);
    EXPECT_EQ(got.failed_lines, expected.failed_lines);
  }
}

TEST(BatchRanges, StartsWhereTheStreamStood) {
  // A key line read from the same descriptor before the batch: the values start after it.
  const std::string values = MixedLines(300, true);
  MemorySource in_order(values, false), ranged("secret key\n" + values, true, 11);
  const Outcome expected = Decrypt(in_order, 1);
  const Outcome got = Decrypt(ranged, 3);
  EXPECT_TRUE(got.output == expected.output);
  EXPECT_EQ(got.failed_lines, expected.failed_lines);

  // A CSV after the same key line: its header is read in order, the records after it by ranges.
  const std::string records = MixedRecords(800, true);
  MemorySource csv_in_order(records, false), csv_ranged("secret key\n" + records, true, 11);
  const Outcome csv_expected = Decrypt(csv_in_order, 1, engine::BatchMode::kCsv);
  const Outcome csv_got = Decrypt(csv_ranged, 3, engine::BatchMode::kCsv);
  EXPECT_TRUE(csv_got.output == csv_expected.output);
  EXPECT_EQ(csv_got.failed_lines, csv_expected.failed_lines);
}

TEST(BatchRanges, AFileThatChangesWhileReadIsRefused) {
  for (const engine::BatchMode mode : {engine::BatchMode::kLines, engine::BatchMode::kCsv}) {
    const std::string text =
        mode == engine::BatchMode::kLines ? MixedLines(3000, true) : MixedRecords(3000, true);
    for (const unsigned jobs : {1u, 4u}) {
      MemorySource shrinking(text, true);
      shrinking.shrinks = true;
      EXPECT_THROW(Decrypt(shrinking, jobs, mode), std::runtime_error);
      MemorySource touched(text, true);
      touched.touched = true;
      EXPECT_THROW(Decrypt(touched, jobs, mode), std::runtime_error);
    }
  }
}

// The tool's file stream: reads at offsets leave its own position alone, reading past the end
// raises, and a file that grew after opening is told apart.
TEST(BatchRanges, FileStreamReadsAtOffsetsAndSeesChanges) {
  testing::ScratchDirectory dir;
  dir.Write("in.txt", "0123456789");
  tool_io::InputStream stream(dir.Path("in.txt"));
  ASSERT_TRUE(stream.ReadsAt());
  EXPECT_EQ(stream.Position(), 0u);
  EXPECT_EQ(stream.FileSize(), 10u);
  char two[2];
  stream.ReadAt(4, two);
  EXPECT_EQ(std::string(two, 2), "45");
  char first[3];
  ASSERT_EQ(stream.Read(first), 3u);
  EXPECT_EQ(std::string(first, 3), "012");
  char past[4];
  EXPECT_THROW(stream.ReadAt(8, past), tool_io::IoError);
  EXPECT_NO_THROW(stream.CheckUnchanged());
  std::ofstream(dir.Path("in.txt"), std::ios::app) << "more\n";
  EXPECT_THROW(stream.CheckUnchanged(), tool_io::IoError);

  // A file that tells no size, as those of /proc, is read in order to its real end.
  dir.Write("empty.txt", "");
  EXPECT_FALSE(tool_io::InputStream(dir.Path("empty.txt")).ReadsAt());
}

}  // namespace
}  // namespace vantrel
