#pragma once
// Batch mode: many values in one run, read as lines or as one column of a CSV file from a byte
// stream, spread over threads and written in input order. The input is read in chunks with a
// bounded number in flight, so a stream of any length runs in bounded memory. The front end
// gives the stream, the output and where failures and progress go; the rules are decided here.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/types.h"
#include "engine/forms.h"

namespace vantrel::engine {

// Where a batch reads its values. Read may raise; the batch then stops and passes it on.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to buffer.size() bytes; 0 only at the end of the input.
  virtual std::size_t Read(std::span<char> buffer) = 0;
  // The input's size when it is known, for the progress.
  virtual std::optional<std::uint64_t> Size() const = 0;
};

// Where a batch writes its output, in input order. Write may raise; the batch then stops.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// What a batch tells as it goes, from one thread at a time.
class BatchReport {
 public:
  virtual ~BatchReport() = default;
  // A value (or the CSV) failed; line counts the input's lines from 1 (the record's first line).
  virtual void Failure(std::uint64_t line, const std::string& message) = 0;
  // values done, from input bytes done.
  virtual void Progress(std::uint64_t values, std::uint64_t bytes) = 0;
};

// Options of a column or a line-based batch that do not fit; raised before any value is read.
class BatchUsageError : public std::runtime_error {
 public:
  explicit BatchUsageError(const std::string& message) : std::runtime_error(message) {}
};

struct BatchSpec {
  Command command = Command::kEncrypt;
  BatchMode mode = BatchMode::kLines;
  CipherFormat cipher = CipherFormat::kBase64;
  PlainFormat plain = PlainFormat::kRaw;
  // Characters outside the code page in plain and cipher texts, as the DLL takes them.
  bool lossy = false;
  unsigned codepage = 1252;
  // CSV: a header name, or a 1-based number (with no_header, or a header without that name).
  std::string column;
  bool no_header = false;
  // A failing value gives an empty line (an empty field) and the batch goes on.
  bool keep_going = false;
  // Threads; 0 means one per core.
  unsigned jobs = 0;
  // Bytes of the input already read before the source's (a key line read past on a pipe).
  std::string pending;
};

struct BatchResult {
  std::uint64_t values = 0;
  std::uint64_t failures = 0;
  // The first failure stopped the batch (no keep_going, or a CSV that cannot be read on): the
  // output is not whole, and stop_line names where.
  bool stopped = false;
  std::uint64_t stop_line = 0;
  // Some failure was the cipher refusing a cipher text: a wrong key, or another code page.
  bool any_refused = false;
};

// Runs the batch under key (checked by the caller against engine/key_rules.h). Each failing value
// goes to report, and, unless keep_going, stops the batch: what was written before it is whole
// lines or records, and the caller keeps the output from replacing anything. Raises
// BatchUsageError, InputError (an empty CSV, a header that cannot be read, or no such column),
// and what the source or the sink raise.
BatchResult RunBatch(const BatchSpec& spec, const Text& key, ByteSource& source, ByteSink& sink,
                     BatchReport& report);

}  // namespace vantrel::engine
