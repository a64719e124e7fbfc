#include "cli/batch.h"

#include <functional>
#include <new>
#include <optional>
#include <string>

#include "cli/batch_options.h"
#include "cli/code_page.h"
#include "cli/errors.h"
#include "cli/key_text.h"
#include "cli/output.h"
#include "cli/progress_line.h"
#include "engine/batch.h"
#include "platform/wipe.h"
#include "tool_io/console.h"
#include "tool_io/streams.h"

namespace vantrel::cli {
namespace {

class InputSource final : public engine::ByteSource {
 public:
  explicit InputSource(const std::optional<std::string>& in)
      : stream_(IsStandardStream(in) ? std::nullopt : in) {}
  std::size_t Read(std::span<char> buffer) override { return stream_.Read(buffer); }
  std::optional<std::uint64_t> Size() const override { return stream_.Size(); }

 private:
  tool_io::InputStream stream_;
};

class OutputSink final : public engine::ByteSink {
 public:
  explicit OutputSink(Output& output) : output_(output) {}
  void Write(std::string_view bytes) override { output_.Write(bytes); }

 private:
  Output& output_;
};

// Each failure on standard error with its line; the progress line on a terminal only.
class TerminalReport final : public engine::BatchReport {
 public:
  TerminalReport(bool show, std::optional<std::uint64_t> total)
      : progress_(
            show ? std::function<void(std::string_view)>(tool_io::WriteStandardError) : nullptr,
            total) {}
  ~TerminalReport() override { progress_.Clear(); }
  TerminalReport(const TerminalReport&) = delete;
  TerminalReport& operator=(const TerminalReport&) = delete;

  void Failure(std::uint64_t line, const std::string& message) override {
    progress_.Clear();
    tool_io::WriteStandardError("vantrel: line " + std::to_string(line) + ": " + message + "\n");
  }
  void Progress(std::uint64_t values, std::uint64_t bytes) override {
    progress_.Update(values, bytes);
  }

 private:
  ProgressLine progress_;
};

engine::BatchSpec SpecOf(const Options& options) {
  engine::BatchSpec spec;
  spec.command = options.command;
  spec.mode = options.batch.mode;
  spec.cipher = options.format;
  spec.plain = options.batch.plain;
  spec.lossy = options.lossy;
  spec.codepage = options.codepage;
  spec.column = options.batch.column.value_or(std::string());
  spec.no_header = options.batch.no_header;
  spec.keep_going = options.batch.keep_going;
  spec.jobs = options.batch.jobs;
  return spec;
}

}  // namespace

void RunBatch(const Options& options) {
  engine::BatchSpec spec = SpecOf(options);
  Text key;
  platform::WipeOnExit wipe_key(key);
  std::string rest;
  ReadKeyText(options, key, rest);
  // fd:0 may have read the first bytes of the input on standard input.
  if (IsStandardStream(options.in)) spec.pending = std::move(rest);

  InputSource source(options.in);
  Output output(options.out);
  OutputSink sink(output);
  engine::BatchResult result;
  {
    TerminalReport report(!options.batch.quiet && tool_io::StandardErrorIsTerminal(),
                          source.Size());
    try {
      result = engine::RunBatch(spec, key, source, sink, report);
    } catch (const engine::BatchUsageError& e) {
      throw UsageError(e.what(), CommandName(options.command));
    } catch (const std::bad_alloc&) {
      // Each job holds chunks of its own: under a memory limit fewer jobs may fit.
      throw InputError(std::string("out of memory") +
                       (output.ToFile() ? "; '" + *options.out + "' was left as it was" : "") +
                       "; fewer jobs need less (--jobs N, --jobs 1 the least)");
    }
  }
  // Said once, not on every line: a whole column of another code page fails alike.
  // An encryption the component refused is one whose cipher text a double-byte code page could
  // not carry, never a wrong key or code page.
  std::string hint;
  if (result.any_refused && options.command == Command::kDecrypt) {
    hint = "\n" + CodePageHint(options.codepage);
  } else if (result.any_refused) {
    hint = "\nThe failures happened while " + engine::DoubleByteEncryptAdvice(options.codepage);
    hint += '.';
  }
  if (result.stopped) {
    std::string message = "stopped at line " + std::to_string(result.stop_line);
    if (output.ToFile()) message += "; '" + *options.out + "' was left as it was";
    throw BatchFailed(message + hint);
  }
  output.Commit();
  if (result.failures > 0) {
    throw BatchFailed(std::to_string(result.failures) + " of " + std::to_string(result.values) +
                      (result.values == 1 ? " value" : " values") + " failed" + hint);
  }
}

}  // namespace vantrel::cli
