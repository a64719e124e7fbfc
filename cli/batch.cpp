/*
 * Runs a whole column or file of values through the batch engine for the command line. The options
 * become an engine specification, the keys are read next, and only then are the input and output
 * set up, because reading a key may consume the start of standard input. Small adapters connect
 * the tool's streams, failure list and progress line to the interfaces the engine calls.
 * Afterwards the failures file is committed first, a stopped batch is thrown before the output is
 * committed, and remaining failures are thrown after it.
 */
#include "cli/batch.h"

#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch_options.h"
#include "cli/code_page.h"
#include "cli/errors.h"
#include "cli/key_text.h"
#include "cli/output.h"
#include "cli/progress_line.h"
#include "engine/batch.h"
#include "engine/csv.h"
#include "engine/key_rules.h"
#include "platform/wipe.h"
#include "tool_io/console.h"
#include "tool_io/streams.h"

namespace vantrel::cli {
namespace {

// The engine always has the sequential Read; reading at offsets is offered only through Ranges.
// RangeSource is inherited privately, so Ranges is the one way to reach it.
class InputSource final : public engine::ByteSource, engine::RangeSource {
 public:
  explicit InputSource(const std::optional<std::string>& in)
      : stream_(IsStandardStream(in) ? std::nullopt : in) {}
  std::size_t Read(std::span<char> buffer) override { return stream_.Read(buffer); }
  std::optional<std::uint64_t> Size() const override { return stream_.Size(); }
  // NULL tells the engine that the stream cannot be read at an offset, which leaves it the
  // sequential Read.
  engine::RangeSource* Ranges() override { return stream_.ReadsAt() ? this : nullptr; }

 private:
  // Starts at the stream's current position, so a range does not go back over bytes already taken
  // from it.
  std::uint64_t Begin() const override { return stream_.Position(); }
  std::uint64_t End() const override { return stream_.FileSize(); }
  void ReadAt(std::uint64_t offset, std::span<char> buffer) override {
    stream_.ReadAt(offset, buffer);
  }
  void CheckUnchanged() override { stream_.CheckUnchanged(); }

  tool_io::InputStream stream_;
};

class OutputSink final : public engine::ByteSink {
 public:
  // Keeps a reference, so the Output must outlive the sink. Committing is not the sink's work:
  // RunBatch does that once it knows how the batch ended.
  explicit OutputSink(Output& output) : output_(output) {}
  void Write(std::string_view bytes) override { output_.Write(bytes); }

 private:
  Output& output_;
};

// Each failure on standard error with where it was, or into the --failures file; the progress
// line on a terminal only.
class TerminalReport final : public engine::BatchReport {
 public:
  TerminalReport(bool show, ProgressLine::Timing timing, std::optional<std::uint64_t> total,
                 tool_io::AtomicFile* failures)
      : progress_(
            show ? std::function<void(std::string_view)>(tool_io::WriteStandardError) : nullptr,
            total, ProgressLine::Clock::now(), timing),
        failures_(failures) {
    // Written at once, so the file has its heading even when no value fails.
    if (failures_) failures_->Write("record,line,column,id,number,description\n");
  }
  // Takes the progress line away when the report goes out of scope, so the messages that follow
  // start on a clean line.
  ~TerminalReport() override { progress_.Clear(); }
  TerminalReport(const TerminalReport&) = delete;
  TerminalReport& operator=(const TerminalReport&) = delete;

  void Failure(const engine::BatchFailure& failure) override {
    if (failures_) {
      std::string row = std::to_string(failure.record) + "," + std::to_string(failure.line) + ",";
      // The column name, id and description may contain commas or quotes and go through
      // AppendField; the numbers cannot and are added directly.
      engine::csv::AppendField(failure.column, row);
      row += ',';
      engine::csv::AppendField(failure.id, row);
      row += ',';
      row += ErrorNumberText(failure.number);
      row += ',';
      engine::csv::AppendField(failure.description, row);
      failures_->Write(row + "\n");
      return;
    }
    // Without this the message would be written onto the end of the progress line.
    progress_.Clear();
    std::string where;
    if (failure.column.empty()) {
      where = "line " + std::to_string(failure.line);
    } else {
      where = "record " + std::to_string(failure.record) + ", column " + failure.column;
      if (!failure.id.empty()) where += ", id " + failure.id;
      where += ", line " + std::to_string(failure.line);
    }
    tool_io::WriteStandardError("vantrel: " + where + ": " + failure.description + "\n");
  }
  void Progress(std::uint64_t records, std::uint64_t values, std::uint64_t bytes) override {
    progress_.UpdateRecords(records, values, bytes);
  }
  void SetColumns(std::string columns) { progress_.SetColumns(std::move(columns)); }

 private:
  ProgressLine progress_;
  tool_io::AtomicFile* failures_;
};

std::string Count(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "secret: 5 values, 3 opened (key 1: 2, key 2: 1), 1 empty, 1 failed".
std::string Summary(const engine::ColumnSummary& column, Command command) {
  std::uint64_t opened = 0;
  // The counts are kept per key; their sum is the number of values that succeeded.
  for (std::uint64_t n : column.opened) opened += n;
  std::string line = column.name.empty() ? "" : column.name + ": ";
  line += Count(column.values, "value", "values") + ", " + std::to_string(opened) +
          (command == Command::kDecrypt ? " opened"
           : command == Command::kRekey ? " rekeyed"
                                        : " sealed");
  // With a single key the breakdown would only repeat the total. Keys are numbered from 1 for the
  // reader, so index 0 is shown as key 1.
  if (column.opened.size() > 1) {
    for (std::size_t k = 0; k < column.opened.size(); ++k) {
      line += (k == 0 ? " (key " : ", key ") + std::to_string(k + 1) + ": " +
              std::to_string(column.opened[k]);
    }
    line += ")";
  }
  return line + ", " + std::to_string(column.empty) + " empty, " + std::to_string(column.failed) +
         " failed";
}

// Copies the options into the engine's form and settles the defaults: a comma as delimiter and
// UTF-8 input where nothing was given.
engine::BatchSpec SpecOf(const Options& options) {
  engine::BatchSpec spec;
  spec.command = options.command;
  spec.mode = options.batch.mode;
  spec.cipher = options.format;
  spec.plain = options.batch.plain;
  spec.lossy = options.lossy;
  spec.codepage = options.codepage;
  spec.columns = options.batch.columns;
  spec.no_header = options.batch.no_header;
  spec.id_column = options.batch.id_column;
  spec.null_marker = options.batch.null_marker;
  spec.delimiter = options.batch.delimiter.value_or(',');
  spec.input_encoding = options.batch.input_encoding.value_or(engine::InputEncoding::kUtf8);
  spec.strict_keys = options.batch.strict_keys;
  // keep_going is a short form of the blank policy and wins over on_error when both are set.
  spec.on_error = options.batch.keep_going ? OnError::kBlank : options.batch.on_error;
  spec.jobs = options.batch.jobs;
  // Each key has been read and checked under these rules already; the engine checks them again.
  spec.key_rules.allow_empty = options.empty_key || options.command != Command::kEncrypt;
  spec.key_rules.lossy = options.lossy;
  return spec;
}

}  // namespace

void RunBatch(const Options& options) {
  engine::BatchSpec spec = SpecOf(options);
  // Sized in full at the start, the first key plus one for each further pass, so the elements are
  // filled in place and never moved. The guard below is destroyed before the vector and can still
  // wipe it.
  std::vector<Text> keys(1 + options.more_passes.size());
  platform::WipeOnExit wipe_keys(keys);
  Text new_key;
  platform::WipeOnExit wipe_new_key(new_key);
  std::string rest;
  // A key to open under is read as decrypt reads it, a key to seal under as encrypt does.
  const auto read_key = [&](Command command, const std::string* pass, Text& key,
                            std::string& pending) {
    // Works on a copy, because ReadKeyText takes its command and pass from the options. With pass
    // NULL the copy keeps the first key's own settings.
    Options one = options;
    one.command = command;
    if (pass) one.pass = *pass;
    ReadKeyText(one, key, pending);
    // The copy duplicated every pass text, not only the one in use, so all of them are wiped.
    platform::Wipe(one.pass);
    platform::Wipe(one.new_pass);
    for (std::string& p : one.more_passes) platform::WipeString(p);
  };
  // Rekeying opens with the old keys, so these are read as for decrypt; the new key is read
  // further down as for encrypt.
  const Command opens = options.command == Command::kRekey ? Command::kDecrypt : options.command;
  read_key(opens, nullptr, keys[0], rest);
  for (std::size_t i = 0; i < options.more_passes.size(); ++i) {
    // Only the first key's surplus bytes are kept as possible input; what a further key leaves
    // over is dropped.
    std::string ignored;
    read_key(opens, &options.more_passes[i], keys[i + 1], ignored);
  }
  if (options.new_pass) {
    std::string ignored;
    read_key(Command::kEncrypt, &*options.new_pass, new_key, ignored);
  }
  // fd:0 may have read the first bytes of the input on standard input.
  if (IsStandardStream(options.in)) spec.pending = std::move(rest);

  InputSource source(options.in);
  Output output(options.out);
  OutputSink sink(output);
  std::optional<tool_io::AtomicFile> failures;
  if (options.batch.failures) failures.emplace(*options.batch.failures);
  engine::BatchResult result;
  {
    // On a terminal unless --quiet; into a log only when --progress asks for it.
    const bool terminal = tool_io::StandardErrorIsTerminal();
    const std::optional<double> every = options.batch.progress_every;
    // Shown on a terminal, or elsewhere when an interval was given, and never with quiet. The
    // fallback interval 0 is therefore only passed when nothing is shown. The enclosing block ends
    // the report's life before any later message is written.
    TerminalReport report(
        !options.batch.quiet && (terminal || every),
        terminal ? ProgressLine::OnTerminal(every) : ProgressLine::IntoLog(every.value_or(0)),
        source.Size(), failures ? &*failures : nullptr);
    if (options.batch.mode == BatchMode::kCsv) {
      std::string columns;
      for (const std::string& column : options.batch.columns) {
        columns += (columns.empty() ? "" : ", ") + column;
      }
      report.SetColumns(std::move(columns));
    }
    // Turns the engine's exceptions into the tool's own kinds: a bad combination of options
    // becomes a usage error naming the command, a refused key an input error. Leaving this way
    // skips both commits below.
    try {
      result = options.command == Command::kRekey
                   ? engine::RunRekey(spec, keys, new_key, source, sink, report)
                   : engine::RunBatch(spec, keys, source, sink, report);
    } catch (const engine::BatchUsageError& e) {
      throw UsageError(e.what(), CommandName(options.command));
    } catch (const KeyRefused& e) {
      throw InputError(e.what());
    } catch (const std::bad_alloc&) {
      // Each job holds chunks of its own: under a memory limit fewer jobs may fit.
      throw InputError(std::string("out of memory") +
                       (output.ToFile() ? "; '" + *options.out + "' was left as it was" : "") +
                       "; fewer jobs need less (--jobs N, --jobs 1 the least)");
    }
  }
  // The failures file is whole for what was read, even when the batch stopped.
  if (failures) failures->Commit();
  // Said once, not on every line: a whole column of another code page fails alike.
  // An encryption the component refused is one whose cipher text a double-byte code page could
  // not carry, never a wrong key or code page.
  std::string hint;
  // Only a decryption is pointed to the code page; encrypting and rekeying get the advice about
  // double-byte cipher texts.
  if (result.any_refused && options.command == Command::kDecrypt) {
    hint = "\n" + CodePageHint(options.codepage);
  } else if (result.any_refused) {
    hint = "\nThe failures happened while " + engine::DoubleByteEncryptAdvice(options.codepage);
    hint += '.';
  }
  if (result.stopped) {
    std::string message = "stopped at " +
                          (options.batch.mode == BatchMode::kCsv
                               ? "record " + std::to_string(result.stop_record) + ", line "
                               : std::string("line ")) +
                          std::to_string(result.stop_line);
    if (output.ToFile()) message += "; '" + *options.out + "' was left as it was";
    throw BatchFailed(message + hint);
  }
  output.Commit();
  if (!options.batch.quiet) {
    // The summaries go to standard error, so they do not mix with results written to standard
    // output.
    for (const engine::ColumnSummary& column : result.columns) {
      tool_io::WriteStandardError("vantrel: " + Summary(column, options.command) + "\n");
    }
  }
  // The output is already committed here: a batch that went on past its failures keeps its
  // results, yet the command still ends in an error such as "2 of 5 values failed".
  if (result.failures > 0) {
    throw BatchFailed(std::to_string(result.failures) + " of " + std::to_string(result.values) +
                      (result.values == 1 ? " value" : " values") + " failed" + hint);
  }
}

}  // namespace vantrel::cli
