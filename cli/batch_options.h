#pragma once
// The options of batch mode (--lines, --csv and what goes with them), kept apart from the
// single-value options so the parser's table only names their apply functions.
#include <optional>
#include <string>
#include <vector>

#include "engine/forms.h"

namespace vantrel::cli {

struct Options;

using engine::BatchMode;
using engine::OnError;
using engine::PlainFormat;

struct BatchOptions {
  BatchMode mode = BatchMode::kNone;
  // --column, each a header name or a 1-based index (with --no-header, or a header without that
  // name), from comma-separated lists and repeated options.
  std::vector<std::string> columns;
  bool no_header = false;
  bool keep_going = false;
  OnError on_error = OnError::kStop;
  bool on_error_given = false;
  std::optional<std::string> null_marker;
  std::optional<char> delimiter;
  std::optional<engine::InputEncoding> input_encoding;
  std::optional<std::string> id_column;
  std::optional<std::string> failures;
  bool strict_keys = false;
  // --jobs; 0 means one per core.
  unsigned jobs = 0;
  bool jobs_given = false;
  PlainFormat plain = PlainFormat::kRaw;
  bool plain_given = false;
  bool quiet = false;
  // --progress: the seconds between progress lines, shown also when standard error is a log.
  std::optional<double> progress_every;
};

// The apply functions of the parser's table (see OptionEntry).
void ApplyLines(Options& options, std::string& value, const std::string& command);
void ApplyCsv(Options& options, std::string& value, const std::string& command);
void ApplyColumn(Options& options, std::string& value, const std::string& command);
void ApplyNoHeader(Options& options, std::string& value, const std::string& command);
void ApplyKeepGoing(Options& options, std::string& value, const std::string& command);
void ApplyOnError(Options& options, std::string& value, const std::string& command);
void ApplyNull(Options& options, std::string& value, const std::string& command);
void ApplyDelimiter(Options& options, std::string& value, const std::string& command);
void ApplyInputEncoding(Options& options, std::string& value, const std::string& command);
void ApplyIdColumn(Options& options, std::string& value, const std::string& command);
void ApplyFailures(Options& options, std::string& value, const std::string& command);
void ApplyStrictKeys(Options& options, std::string& value, const std::string& command);
void ApplyJobs(Options& options, std::string& value, const std::string& command);
void ApplyPlainFormat(Options& options, std::string& value, const std::string& command);
void ApplyQuiet(Options& options, std::string& value, const std::string& command);
void ApplyProgress(Options& options, std::string& value, const std::string& command);

// The batch options' part of the commands' --help.
const char* BatchHelpText();

// Refuses batch options that do not fit together or do not fit a single value. Raises
// UsageError.
void CheckBatchOptions(const Options& options);

}  // namespace vantrel::cli
