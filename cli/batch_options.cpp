/*
 * Fills options.batch from the command line one option at a time, then judges the options as a
 * whole. The apply functions look only at their own value and raise UsageError when it does not
 * parse; the choice of mode goes further and refuses a second mode at once. CheckBatchOptions has
 * to run after the last option is applied, since its rules compare options that may come in any
 * order. It relies on optionals and on the *_given flags, which tell an option that was typed from
 * a default of the same value.
 */
#include "cli/batch_options.h"

#include <charconv>

#include "cli/errors.h"
#include "cli/options.h"
#include "engine/limits.h"

namespace vantrel::cli {
namespace {

// Tests only whether a mode is set, so the same option given twice is refused as well.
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

// Appends to the list, so a repeated --column adds names rather than replacing them: "a,b" and
// then "c" give a, b, c in that order. There is no quoting: a comma always separates.
void ApplyColumn(Options& options, std::string& value, const std::string& command) {
  for (std::size_t begin = 0;;) {
    const std::size_t comma = value.find(',', begin);
    // For the last name comma is npos; the count is then huge and substr cuts it at the end of the
    // string. With "id,name" the rounds take substr(0, 2) and substr(3, npos - 3).
    const std::string name = value.substr(begin, comma - begin);
    // Catches "a,,b", a leading comma and an empty value. After a trailing comma begin equals the
    // size, which substr still accepts, so the empty rest is refused here too.
    if (name.empty()) throw UsageError("--column has an empty name in its list", command);
    options.batch.columns.push_back(name);
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
}

void ApplyNoHeader(Options& options, std::string&, const std::string&) {
  options.batch.no_header = true;
}

// Sets only its own flag and leaves on_error at its default, so code that needs the error policy
// has to look at both fields.
void ApplyKeepGoing(Options& options, std::string&, const std::string&) {
  options.batch.keep_going = true;
}

void ApplyOnError(Options& options, std::string& value, const std::string& command) {
  const std::optional<OnError> on_error = engine::OnErrorNamed(value);
  if (!on_error) throw UsageError("unknown --on-error; use stop, blank or keep", command);
  options.batch.on_error = *on_error;
  // kStop is also the default, so only this flag shows that --on-error stop was typed.
  // CheckBatchOptions needs it to see a clash with --keep-going.
  options.batch.on_error_given = true;
}

// Moves the string out of the parser's value, whose content must not be relied on after the call.
// A later --null replaces an earlier one.
void ApplyNull(Options& options, std::string& value, const std::string&) {
  options.batch.null_marker = std::move(value);
}

// An empty value fails the size test before c[0] is read. The cast matters where char is signed: a
// byte from 0x80 up would be negative there and slip under the limit. The quote, CR and LF are
// refused because they carry the structure of a CSV file.
void ApplyDelimiter(Options& options, std::string& value, const std::string& command) {
  const std::string c = value == "\\t" ? "\t" : value;
  // One ASCII byte: a UTF-8 character of more would need a multi-byte search for no export's sake.
  if (c.size() != 1 || static_cast<unsigned char>(c[0]) >= 0x80 || c == "\"" || c == "\r" ||
      c == "\n") {
    throw UsageError("--delimiter needs one ASCII character other than '\"' (\\t for a tab)",
                     command);
  }
  options.batch.delimiter = c[0];
}

void ApplyInputEncoding(Options& options, std::string& value, const std::string& command) {
  // The field takes the lookup's answer directly; an empty one means an unknown name and raises,
  // so the field is set whenever this returns normally.
  options.batch.input_encoding = engine::InputEncodingNamed(value);
  if (!options.batch.input_encoding) {
    throw UsageError("unknown --input-encoding; use utf-8, utf-16le or ansi", command);
  }
}

// Kept as text, since it may be a header name or a column number; which of the two is not decided
// here.
void ApplyIdColumn(Options& options, std::string& value, const std::string&) {
  options.batch.id_column = std::move(value);
}

void ApplyFailures(Options& options, std::string& value, const std::string&) {
  options.batch.failures = std::move(value);
}

void ApplyStrictKeys(Options& options, std::string&, const std::string&) {
  options.batch.strict_keys = true;
}

void ApplyJobs(Options& options, std::string& value, const std::string& command) {
  unsigned jobs = 0;
  // from_chars takes no leading blank or plus sign and, for an unsigned type, no minus sign, so "
  // 4", "+4" and "-1" are errors. "8x" parses as 8 but stops before the x, which the comparison of
  // end catches. A number too large for unsigned is an error, not a wrapped value.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
  // Each thread keeps two chunks of about a MiB in flight; far more threads than cores would
  // only cost memory.
  if (error != std::errc() || end != value.data() + value.size() || jobs < 1 || jobs > kMostJobs) {
    throw UsageError("--jobs needs a number of threads from 1 to " + std::to_string(kMostJobs),
                     command);
  }
  // An explicit 0 never gets here, although 0 in this field means one per core; that default is
  // had by leaving the option out.
  options.batch.jobs = jobs;
  options.batch.jobs_given = true;
}

void ApplyPlainFormat(Options& options, std::string& value, const std::string& command) {
  const std::optional<PlainFormat> plain = engine::PlainFormatNamed(value);
  if (!plain) throw UsageError("unknown --plain-format; use raw or json", command);
  options.batch.plain = *plain;
  // Lets CheckBatchOptions refuse --plain-format raw without a batch mode, though raw equals the
  // default.
  options.batch.plain_given = true;
}

void ApplyQuiet(Options& options, std::string&, const std::string&) {
  options.batch.quiet = true;
}

void ApplyProgress(Options& options, std::string& value, const std::string& command) {
  double seconds = -1;
  // Fractions and exponents parse, so "0.5" and "1e1" are accepted. from_chars also reads "nan"
  // and "inf": NaN fails every ordered comparison, which is why the test is !(seconds >= 0) and
  // not seconds < 0, and infinity exceeds the upper bound.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // A day between lines is as far apart as a log can usefully have them.
  if (error != std::errc() || end != value.data() + value.size() || !(seconds >= 0) ||
      seconds > 86400) {
    throw UsageError("--progress needs a number of seconds from 0 to 86400", command);
  }
  // A 0 still counts as given: CheckBatchOptions asks whether the optional is set, not whether it
  // is nonzero.
  options.batch.progress_every = seconds;
}

// Returns a literal that lives as long as the program. Being a raw literal, it shows \t and \N as
// typed and begins with an empty line; a closing parenthesis followed by a double quote would end
// it early.
const char* BatchHelpText() {
  return R"(
Batch mode (many values in one run, on every core, written in input order):
  --lines          each input line (LF or CRLF) is one value; one output line (LF) each
  --csv            columns of an RFC 4180 CSV file; every other byte stays as it was
  --column NAME|N[,...]
                   with --csv: the header's column NAME, or the N-th column from 1; a
                   comma-separated list, and may be given more than once
  --no-header      with --csv: the file has no header row; --column is a number
  --delimiter C    with --csv: fields are separated by the character C (default ','; \t
                   for a tab)
  --input-encoding utf-8|utf-16le|ansi
                   how the input is encoded (default utf-8; utf-16le as bcp -w writes, with
                   or without its byte order mark; ansi: the --codepage's bytes, each as
                   Windows maps it); the output is UTF-8, with a byte order mark when the
                   input had one
  --null TEXT      with --csv: an unquoted field TEXT (NULL, \N) is no value, as an
                   empty field is; both are written back as they were read
  --format json    the cipher side as a JSON string of the cipher text's characters;
                   base64 and hex as above; text only with --csv, raw not at all
  --plain-format raw|json
                   the plain side: raw UTF-8 (default; a line end in a plain text fails
                   that value with --lines) or a JSON string
  --on-error stop|blank|keep
                   stop (default): the first failing value stops the batch and --out is
                   left as it was; blank: write an empty line (CSV: field) and go on;
                   keep: write the value as it was read and go on (so a second pass
                   under another key still has it). Exit 1 at the end with the count
  --keep-going     the old name of --on-error blank
  --pass SOURCE    on decrypt, may be given more than once: each value opens under the
                   first key whose size test passes, in the order given
  --strict-keys    with several keys: try every key, and fail a value that opens under
                   two (naming the keys' positions)
  --failures FILE  write the failures as CSV (record,line,column,id,number,description)
                   instead of one line each on standard error
  --id-column NAME|N
                   with --csv: the column whose field names a failing record
  --jobs N         worker threads (default: one per core, one fewer from 8 cores)
  --quiet          no progress line on the terminal and no summary
  --progress SECONDS
                   a progress line every SECONDS, also when standard error is not a
                   terminal (a log gets whole lines); on a terminal it is drawn in place
Each failing value is reported on standard error with its record, line and column. At the
end one summary per column: values, opened (per key with several), empty and failed. Empty
values (empty fields, the --null marker, empty lines) are never failures.
)";
}

// The first broken rule raises, so the order of the tests decides which message the user sees.
void CheckBatchOptions(const Options& options) {
  const std::string command = CommandName(options.command);
  const BatchOptions& batch = options.batch;
  // Comes before the general test for a mode, so that rekey with --jobs but no mode is told what
  // rekey needs and not that --jobs needs a mode.
  if (options.command == Command::kRekey) {
    if (batch.mode == BatchMode::kNone) throw UsageError("rekey needs --lines or --csv", command);
    if (!options.new_pass) throw UsageError("rekey needs --new-pass", command);
  }
  if (batch.mode == BatchMode::kNone) {
    // Names the first option in this order that makes sense only in a batch: --no-header with
    // --jobs reports --no-header. A new batch option needs an entry here, or it is silently
    // accepted for a single value.
    const char* needs_batch = !batch.columns.empty()                  ? "--column"
                              : batch.no_header                       ? "--no-header"
                              : batch.keep_going                      ? "--keep-going"
                              : batch.on_error_given                  ? "--on-error"
                              : batch.null_marker                     ? "--null"
                              : batch.delimiter                       ? "--delimiter"
                              : batch.input_encoding                  ? "--input-encoding"
                              : batch.id_column                       ? "--id-column"
                              : batch.failures                        ? "--failures"
                              : batch.strict_keys                     ? "--strict-keys"
                              : !options.more_passes.empty()          ? "a second --pass"
                              : batch.jobs_given                      ? "--jobs"
                              : batch.plain_given                     ? "--plain-format"
                              : batch.quiet                           ? "--quiet"
                              : batch.progress_every                  ? "--progress"
                              : options.format == CipherFormat::kJson ? "--format json"
                                                                      : nullptr;
    if (needs_batch)
      throw UsageError(std::string(needs_batch) + " needs --lines or --csv", command);
    // The rules below are for batches only; a single value may well come as an argument, for one.
    return;
  }
  const char* mode = batch.mode == BatchMode::kLines ? "--lines" : "--csv";
  if (batch.quiet && batch.progress_every) {
    throw UsageError("--quiet and --progress contradict each other; give one of them", command);
  }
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
    // Lists only what depends on columns or fields. Options such as --failures and --strict-keys
    // are absent because they work in both modes.
    const char* needs_csv = !batch.columns.empty() ? "--column"
                            : batch.no_header      ? "--no-header"
                            : batch.null_marker    ? "--null"
                            : batch.delimiter      ? "--delimiter"
                            : batch.id_column      ? "--id-column"
                                                   : nullptr;
    if (needs_csv) throw UsageError(std::string(needs_csv) + " needs --csv", command);
  } else if (batch.columns.empty()) {
    throw UsageError("--csv needs --column NAME or --column N", command);
  }
  // --keep-going with --on-error blank passes, as both say the same. Without on_error_given,
  // --keep-going alone would be refused, because on_error is then still kStop.
  if (batch.keep_going && batch.on_error_given && batch.on_error != OnError::kBlank) {
    throw UsageError("--keep-going is --on-error blank; give one of them", command);
  }
  // A value can open under two keys only if there are two; more_passes holds those after the
  // first.
  if (batch.strict_keys && options.more_passes.empty()) {
    throw UsageError("--strict-keys needs a second --pass", command);
  }
}

}  // namespace vantrel::cli
