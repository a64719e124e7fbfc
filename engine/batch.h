#pragma once
// Batch mode: many values in one run, read as lines or as columns of a CSV file from a byte
// stream, spread over threads and written in input order. The input is read in chunks with a
// bounded number in flight, so a stream of any length runs in bounded memory. Lines and CSV
// records from an input that can be read at offsets (RangeSource) are read by the workers, each
// chunk's range by the worker that runs it (a CSV's header first, in order); anything else is read
// in order by one thread. The front end gives the stream, the output and where failures and
// progress go; the rules are decided here.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"
#include "engine/forms.h"
#include "engine/key_rules.h"

namespace vantrel::engine {

// An input that can be read at any offset from several threads at once (a regular file): the
// workers then read their own ranges of it, so no one thread copies all the bytes.
class RangeSource {
 public:
  virtual ~RangeSource() = default;
  // The input is the bytes [Begin(), End()): from where the stream stood to the file's size.
  virtual std::uint64_t Begin() const = 0;
  virtual std::uint64_t End() const = 0;
  // Fills buffer with the bytes at offset, all of them. Raises when fewer are there (the file
  // shrank while it was read).
  virtual void ReadAt(std::uint64_t offset, std::span<char> buffer) = 0;
  // Raises when the file is no longer as it was when Begin() and End() were taken (its size or
  // modification time changed), so a run never writes a mix of two versions as whole.
  virtual void CheckUnchanged() = 0;
};

// Where a batch reads its values. Read may raise; the batch then stops and passes it on.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to buffer.size() bytes; 0 only at the end of the input.
  virtual std::size_t Read(std::span<char> buffer) = 0;
  // The input's size when it is known, for the progress.
  virtual std::optional<std::uint64_t> Size() const = 0;
  // The same input read by ranges, when it can be; a run then calls Read only for a CSV's header.
  virtual RangeSource* Ranges() { return nullptr; }
};

// Where a batch writes its output, in input order. Write may raise; the batch then stops.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// One value that failed (or a CSV that cannot be read on).
struct BatchFailure {
  std::uint64_t record = 0;  // the data record (or line) from 1, the header not counted
  std::uint64_t line = 0;    // the input's physical line from 1 where the record starts
  std::string column;        // the column's header name, or its number from 1 without a header
  std::string id;            // the record's field of BatchSpec::id_column, empty without one
  std::uint32_t number = 0;  // the error's number, as 0x80040000
  std::string description;
};

// What a batch tells as it goes, from one thread at a time.
class BatchReport {
 public:
  virtual ~BatchReport() = default;
  virtual void Failure(const BatchFailure& failure) = 0;
  // records and values done, from input bytes done.
  virtual void Progress(std::uint64_t records, std::uint64_t values, std::uint64_t bytes) = 0;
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
  // CSV: header names, or 1-based numbers (with no_header, or a header without that name); each
  // column at most once.
  std::vector<std::string> columns;
  bool no_header = false;
  // CSV: the column whose field names a failing record in its failure, as columns are named.
  std::optional<std::string> id_column;
  // CSV: an unquoted field that means "no value", as an empty field does (NULL, \N).
  std::optional<std::string> null_marker;
  // CSV: the byte between fields.
  char delimiter = ',';
  // How the input is encoded (engine/input_encoding.h); the output is UTF-8 whatever it is.
  InputEncoding input_encoding = InputEncoding::kUtf8;
  // Decrypt: every value is tried under every key, and one that opens under two fails.
  bool strict_keys = false;
  OnError on_error = OnError::kStop;
  // How the keys are checked (an empty one only when allowed), and how messages name the opt-ins.
  TextRules key_rules;
  OptInNames opt_in_names{"give --empty-key", "give --lossy", "--codepage"};
  // Worker threads; 0 means DefaultBatchJobs() (one per core, one fewer from 8 cores).
  unsigned jobs = 0;
  // Bytes of the input already read before the source's (a key line read past on a pipe).
  std::string pending;
};

// The counts of one column (of the one column of --lines).
struct ColumnSummary {
  std::string name;
  std::uint64_t values = 0;  // cells of the column, empty ones included
  std::uint64_t empty = 0;   // empty fields, the NULL marker, empty lines: written as they were
  std::uint64_t failed = 0;
  // Values opened (sealed on encrypt) under each key, by the key's position.
  std::vector<std::uint64_t> opened;
};

struct BatchResult {
  std::uint64_t records = 0;
  std::uint64_t values = 0;
  std::uint64_t failures = 0;
  // The first failure stopped the batch (OnError::kStop, or a CSV that cannot be read on): the
  // output is not whole, and stop_line and stop_record name where.
  bool stopped = false;
  std::uint64_t stop_line = 0;
  std::uint64_t stop_record = 0;
  // Some failure was the cipher refusing a cipher text: a wrong key, or another code page.
  bool any_refused = false;
  std::vector<ColumnSummary> columns;
};

// The chance that a cipher text opens under a wrong key: the length field then decrypts to a
// value that is close to uniform over 2^32, and at most 8 of those pass the size test.
inline constexpr double kWrongKeyPassChance = 8.0 / 4294967296.0;

// Runs the batch under keys, tried in their order on decrypt (encrypt takes exactly one). Each
// key is checked here by CheckedKeyText under spec.key_rules; a refused one raises KeyRefused
// naming its position when there are several. Each failing value goes to report and does what
// spec.on_error says; on a stop, what was written before it is whole lines or records, and the
// caller keeps the output from replacing anything. Raises BatchUsageError, InputError (an empty
// CSV, a header that cannot be read, or no such column), and what the source or the sink raise.
BatchResult RunBatch(const BatchSpec& spec, const std::vector<Text>& keys, ByteSource& source,
                     ByteSink& sink, BatchReport& report);

// Command::kRekey: each value opens as on decrypt under keys and is sealed under new_key (checked
// as for encrypt) into the same cipher form; the plain texts never leave memory. An empty value
// stays as it was read; a value that does not open fails as on decrypt.
BatchResult RunRekey(const BatchSpec& spec, const std::vector<Text>& keys, const Text& new_key,
                     ByteSource& source, ByteSink& sink, BatchReport& report);

}  // namespace vantrel::engine
