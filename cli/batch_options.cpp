#include "cli/batch_options.h"

#include <charconv>

#include "cli/errors.h"
#include "cli/options.h"
#include "engine/limits.h"

namespace vantrel::cli {
namespace {

void SetMode(Options& options, BatchMode mode, const std::string& command) {
  if (options.batch.mode != BatchMode::kNone) {
    throw UsageError("give --lines or --csv, not both", command);
  }
  options.batch.mode = mode;
}

}  // namespace

void ApplyLines(Options& options, std::string&, const std::string& command) {
  SetMode(options, BatchMode::kLines, command);
}

void ApplyCsv(Options& options, std::string&, const std::string& command) {
  SetMode(options, BatchMode::kCsv, command);
}

void ApplyColumn(Options& options, std::string& value, const std::string&) {
  options.batch.column = std::move(value);
}

void ApplyNoHeader(Options& options, std::string&, const std::string&) {
  options.batch.no_header = true;
}

void ApplyKeepGoing(Options& options, std::string&, const std::string&) {
  options.batch.keep_going = true;
}

void ApplyJobs(Options& options, std::string& value, const std::string& command) {
  unsigned jobs = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
  // Each thread keeps two chunks of about a MiB in flight; far more threads than cores would
  // only cost memory.
  if (error != std::errc() || end != value.data() + value.size() || jobs < 1 || jobs > kMostJobs) {
    throw UsageError("--jobs needs a number of threads from 1 to " + std::to_string(kMostJobs),
                     command);
  }
  options.batch.jobs = jobs;
  options.batch.jobs_given = true;
}

void ApplyPlainFormat(Options& options, std::string& value, const std::string& command) {
  if (value == "raw") {
    options.batch.plain = PlainFormat::kRaw;
  } else if (value == "json") {
    options.batch.plain = PlainFormat::kJson;
  } else {
    throw UsageError("unknown --plain-format; use raw or json", command);
  }
  options.batch.plain_given = true;
}

void ApplyQuiet(Options& options, std::string&, const std::string&) {
  options.batch.quiet = true;
}

const char* BatchHelpText() {
  return R"(
Batch mode (many values in one run, on every core, written in input order):
  --lines          each input line (LF or CRLF) is one value; one output line (LF) each
  --csv            one column of an RFC 4180 CSV file; every other byte stays as it was
  --column NAME|N  with --csv: the header's column NAME, or the N-th column from 1
  --no-header      with --csv: the file has no header row; --column is a number
  --format json    the cipher side as a JSON string of the cipher text's characters;
                   base64 and hex as above; text only with --csv, raw not at all
  --plain-format raw|json
                   the plain side: raw UTF-8 (default; a line end in a plain text fails
                   that value with --lines) or a JSON string
  --keep-going     on a failing value write an empty line (CSV: field) and go on; exit 1
                   at the end with the count. Without it the first failure stops the
                   batch and --out is left as it was
  --jobs N         threads (default: one per core)
  --quiet          no progress line on the terminal
Each failing value is reported on standard error with its line number.
)";
}

void CheckBatchOptions(const Options& options) {
  const std::string command = CommandName(options.command);
  const BatchOptions& batch = options.batch;
  if (batch.mode == BatchMode::kNone) {
    const char* needs_batch = batch.column                            ? "--column"
                              : batch.no_header                       ? "--no-header"
                              : batch.keep_going                      ? "--keep-going"
                              : batch.jobs_given                      ? "--jobs"
                              : batch.plain_given                     ? "--plain-format"
                              : batch.quiet                           ? "--quiet"
                              : options.format == CipherFormat::kJson ? "--format json"
                                                                      : nullptr;
    if (needs_batch)
      throw UsageError(std::string(needs_batch) + " needs --lines or --csv", command);
    return;
  }
  const char* mode = batch.mode == BatchMode::kLines ? "--lines" : "--csv";
  if (options.argument) {
    throw UsageError(std::string(mode) +
                         " reads its values from --in or standard input, not "
                         "from an argument",
                     command);
  }
  if (options.format == CipherFormat::kRaw) {
    throw UsageError(
        std::string("--format raw cannot be used with ") + mode + "; use base64, hex or json",
        command);
  }
  if (batch.mode == BatchMode::kLines) {
    if (options.format == CipherFormat::kText) {
      throw UsageError(
          "--format text cannot be used with --lines, since a cipher text may hold a line end; "
          "use base64, hex or json",
          command);
    }
    if (batch.column || batch.no_header) {
      throw UsageError(std::string(batch.column ? "--column" : "--no-header") + " needs --csv",
                       command);
    }
    return;
  }
  if (!batch.column) throw UsageError("--csv needs --column NAME or --column N", command);
}

}  // namespace vantrel::cli
