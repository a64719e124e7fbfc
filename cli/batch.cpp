#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cli/batch_options.h"
#include "cli/batch_values.h"
#include "cli/code_page.h"
#include "cli/csv.h"
#include "cli/errors.h"
#include "cli/key_text.h"
#include "cli/output.h"
#include "cli/progress_line.h"
#include "component/parallel.h"
#include "platform/code_pages.h"
#include "platform/wipe.h"
#include "tool_io/console.h"
#include "tool_io/files.h"
#include "tool_io/streams.h"

namespace vantrel::cli {
namespace {

// About 1,700 base64 lines of 100-character texts: large enough that handing a chunk to a
// thread costs nothing beside its values, small enough that many in flight stay a few MiB.
constexpr std::size_t kChunkBytes = 256 * 1024;

struct Failure {
  std::uint64_t line = 0;         // counted from the chunk's first line, from 0
  std::size_t output_offset = 0;  // where the value's line (or record) starts in the output
  std::string message;
  bool fatal = false;    // the CSV itself cannot be read on: the batch stops even with keep-going
  bool refused = false;  // the cipher refused a cipher text (wrong key, or another code page)
};

// A vector whose growth leaves the new bytes as they are: the reader fills them at once, and
// zeroing 256 KiB per chunk first would cost the reader a sixth of its time.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using InputBytes = std::vector<char, UninitializedAllocator<char>>;

std::string_view View(const InputBytes& bytes) {
  return {bytes.data(), bytes.size()};
}

struct Chunk {
  InputBytes input;
  std::string output;
  std::vector<Failure> failures;
  std::uint64_t values = 0;
  std::uint64_t line_ends = 0;
  std::size_t bytes = 0;  // of the input, for the progress line
};

// What every chunk of one run shares; read-only while chunks run.
struct Setup {
  ValueForms forms;
  Text key;
  BatchMode mode = BatchMode::kLines;
  std::size_t column = 0;  // 0-based, for CSV
  std::atomic<bool> cancelled{false};
};

// The cipher buffers a worker thread decodes into, kept from chunk to chunk so a value costs no
// allocation of its own.
std::vector<ByteBuffer>& WorkerBuffers() {
  thread_local std::vector<ByteBuffer> buffers;
  return buffers;
}

// The values of one chunk: the cipher's inputs of those that could be read, and for each value
// either its index among them or the reason it could not be read. Under a single-byte code page
// cipher buffers (base64 and hex) are opened as bytes and plain texts sealed as bytes into them,
// with no detour through texts.
class Values {
 public:
  explicit Values(const ValueForms& forms)
      : forms_(forms),
        as_bytes_(UsesCipherBuffers(forms)),
        seals_bytes_(as_bytes_ && forms.command == Command::kEncrypt),
        buffers_(WorkerBuffers()) {}

  ~Values() {
    // A worker keeps what a chunk of ordinary values needs, not what one huge chunk needed.
    constexpr std::size_t kKeptBuffers = 8192, kKeptCapacity = 4096;
    if (buffers_.size() > kKeptBuffers) buffers_.resize(kKeptBuffers);
    for (ByteBuffer& buffer : buffers_) {
      if (buffer.capacity() > kKeptCapacity) ByteBuffer().swap(buffer);
    }
  }
  Values(const Values&) = delete;
  Values& operator=(const Values&) = delete;

  void Add(std::string_view value) {
    std::string message;
    bool read;
    if (as_bytes_) {
      if (used_ == buffers_.size()) buffers_.emplace_back();
      read = seals_bytes_ ? DecodePlainBuffer(forms_, value, buffers_[used_], message)
                          : DecodeCipherBuffer(forms_.cipher, value, buffers_[used_], message);
      if (read) ++used_;
    } else {
      Text text;
      read = DecodeValue(forms_, value, text, message);
      if (read) texts_.push_back(std::move(text));
    }
    if (read) {
      slots_.push_back(static_cast<std::int64_t>(as_bytes_ ? used_ : texts_.size()) - 1);
    } else {
      slots_.push_back(-1 - static_cast<std::int64_t>(unread_.size()));
      unread_.push_back(std::move(message));
    }
  }

  void Run(const Text& key, clsVantrel& object) {
    if (as_bytes_) {
      const std::span<ByteBuffer> buffers(buffers_.data(), used_);
      if (seals_bytes_) {
        object.EncriptarBytesMany(buffers, key, errors_);
      } else {
        object.DesencriptarBytesMany(buffers, key, errors_);
      }
      return;
    }
    outcomes_ = forms_.command == Command::kDecrypt ? object.DesencriptarMany(texts_, key)
                                                    : object.EncriptarMany(texts_, key);
    texts_.clear();
    texts_.shrink_to_fit();
  }

  // Appends value i's result to out; false with message when it failed, and refused set when
  // the cipher refused a cipher text.
  bool Append(std::size_t i, std::string& out, std::string& message, bool& refused) {
    refused = false;
    const std::int64_t slot = slots_[i];
    if (slot < 0) {
      message = std::move(unread_[static_cast<std::size_t>(-1 - slot)]);
      return false;
    }
    const auto k = static_cast<std::size_t>(slot);
    const std::optional<RaisedError>& error = as_bytes_ ? errors_[k] : outcomes_[k].error;
    if (error) {
      message = DescribeRaisedError(*error);
      refused = forms_.command == Command::kDecrypt && error->Number() == error_number::kLibrary;
      return false;
    }
    if (seals_bytes_) {
      AppendCipherBytes(forms_, buffers_[k], out);
      return true;
    }
    return as_bytes_ ? AppendPlainBytes(forms_, buffers_[k], out, message)
                     : AppendResult(forms_, outcomes_[k].text, out, message);
  }

  std::size_t size() const { return slots_.size(); }

 private:
  const ValueForms& forms_;
  const bool as_bytes_;
  const bool seals_bytes_;
  std::vector<Text> texts_;
  std::vector<ByteBuffer>& buffers_;
  std::size_t used_ = 0;
  std::vector<std::int64_t> slots_;
  std::vector<std::string> unread_;
  std::vector<ValueOutcome> outcomes_;
  std::vector<std::optional<RaisedError>> errors_;
};

void ProcessLines(const Setup& setup, clsVantrel& object, Chunk& chunk) {
  const std::string_view input = View(chunk.input);
  Values values(setup.forms);
  for (std::size_t begin = 0; begin < input.size();) {
    const std::size_t lf = input.find('\n', begin);
    std::size_t end = lf == std::string_view::npos ? input.size() : lf;
    // A CR counts as part of the line end only before an LF.
    if (lf != std::string_view::npos && end > begin && input[end - 1] == '\r') --end;
    values.Add(input.substr(begin, end - begin));
    if (lf != std::string_view::npos) ++chunk.line_ends;
    begin = lf == std::string_view::npos ? input.size() : lf + 1;
  }
  values.Run(setup.key, object);
  chunk.output.reserve(input.size());
  std::string message;
  bool refused = false;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::size_t offset = chunk.output.size();
    if (!values.Append(i, chunk.output, message, refused)) {
      chunk.failures.push_back(Failure{i, offset, std::move(message), false, refused});
    }
    chunk.output += '\n';
  }
  chunk.values = values.size();
}

void ProcessCsv(const Setup& setup, clsVantrel& object, Chunk& chunk) {
  const std::string_view input = View(chunk.input);
  struct Row {
    csv::Record record;
    std::size_t start;
    std::uint64_t line;
    bool has_value;
  };
  std::vector<Row> rows;
  Values values(setup.forms);
  std::uint64_t line = 0;
  std::size_t end_of_rows = input.size();
  for (std::size_t begin = 0;;) {
    Row row;
    std::string error;
    std::size_t error_at = 0;
    const csv::Split split = csv::SplitRecord(input, begin, true, row.record, &error, &error_at);
    if (split == csv::Split::kEnd) break;
    if (split == csv::Split::kMalformed) {
      const std::uint64_t error_line =
          line + std::count(input.begin() + begin, input.begin() + error_at, '\n');
      chunk.failures.push_back(Failure{error_line, 0, "the CSV cannot be read: " + error, true});
      end_of_rows = begin;
      break;
    }
    row.start = begin;
    row.line = line;
    row.has_value = row.record.fields.size() > setup.column;
    if (row.has_value) {
      const csv::Field& field = row.record.fields[setup.column];
      values.Add(csv::FieldValue(input.substr(field.begin, field.end - field.begin), field.quoted));
    }
    const bool ends_line = row.record.end > 0 && input[row.record.end - 1] == '\n';
    line += row.record.inner_line_ends + (ends_line ? 1 : 0);
    begin = row.record.end;
    rows.push_back(std::move(row));
  }
  chunk.line_ends = line;
  values.Run(setup.key, object);
  chunk.output.reserve(end_of_rows + end_of_rows / 2);
  std::vector<Failure> failures;
  std::string message;
  std::string result;
  bool refused = false;
  std::size_t value = 0;
  for (const Row& row : rows) {
    const std::size_t offset = chunk.output.size();
    const std::string_view bytes = input.substr(row.start, row.record.end - row.start);
    if (!row.has_value) {
      failures.push_back(Failure{row.line, offset,
                                 "the record has " + std::to_string(row.record.fields.size()) +
                                     (row.record.fields.size() == 1 ? " field" : " fields") +
                                     ", so no column " + std::to_string(setup.column + 1)});
      chunk.output += bytes;
      continue;
    }
    const csv::Field& field = row.record.fields[setup.column];
    result.clear();
    if (!values.Append(value++, result, message, refused)) {
      failures.push_back(Failure{row.line, offset, std::move(message), false, refused});
      result.clear();
    }
    chunk.output += bytes.substr(0, field.begin - row.start);
    csv::AppendField(result, chunk.output, csv::IsLoneLastField(input, row.record));
    chunk.output += bytes.substr(field.end - row.start);
  }
  // A malformed record comes after every row before it.
  failures.insert(failures.end(), chunk.failures.begin(), chunk.failures.end());
  for (Failure& f : failures) {
    if (f.fatal) f.output_offset = chunk.output.size();
  }
  chunk.failures = std::move(failures);
  chunk.values = rows.size();
}

// The column's index from --column: a header name, or a 1-based number.
std::size_t ResolveColumn(const BatchOptions& batch, std::string_view header_bytes,
                          const csv::Record* header, const std::string& command) {
  const std::string& column = *batch.column;
  std::optional<std::size_t> index;
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(column.data(), column.data() + column.size(), number);
  if (error == std::errc() && end == column.data() + column.size() && number >= 1)
    index = number - 1;
  if (header) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < header->fields.size(); ++i) {
      const csv::Field& f = header->fields[i];
      const std::string name =
          csv::FieldValue(header_bytes.substr(f.begin, f.end - f.begin), f.quoted);
      if (name != column) continue;
      if (found) throw InputError("the CSV header names the column '" + column + "' twice");
      found = i;
    }
    if (found) return *found;
    if (!index) throw InputError("the CSV header has no column named '" + column + "'");
    return *index;
  }
  if (!index) {
    throw UsageError("with --no-header, --column needs a column number, counting from 1", command);
  }
  return *index;
}

class BatchRun {
 public:
  explicit BatchRun(const Options& options)
      : options_(options),
        command_(CommandName(options.command)),
        input_(IsStandardStream(options.in) ? std::nullopt : options.in) {
    try {
      std::string rest;
      ReadKeyText(options, setup_.key, rest);
      // fd:0 may have read the first bytes of the input on standard input.
      if (IsStandardStream(options.in)) pending_.assign(rest.begin(), rest.end());
    } catch (...) {
      platform::WipeString(setup_.key);
      throw;
    }
    setup_.mode = options.batch.mode;
    setup_.forms.command = options.command;
    setup_.forms.cipher = options.format;
    setup_.forms.plain = options.batch.plain;
    setup_.forms.lossy = options.lossy;
    setup_.forms.plain_is_one_line = options.batch.mode == BatchMode::kLines;
    setup_.forms.codepage = options.codepage;
    setup_.forms.cipher_page = &SelectedCodePage(options);
    if (setup_.forms.cipher_page->IsSingleByte()) {
      plain_utf8_.emplace(*setup_.forms.cipher_page);
      setup_.forms.plain_utf8 = &*plain_utf8_;
    }
  }

  ~BatchRun() {
    // The workers read the key: they end before it is wiped.
    Stop();
    platform::WipeString(setup_.key);
  }

  void Run() {
    output_.emplace(options_.out);
    if (setup_.mode == BatchMode::kCsv) StartCsv();
    const bool show = !options_.batch.quiet && platform::StandardErrorIsTerminal();
    progress_.emplace(
        show ? std::function<void(std::string_view)>(platform::WriteStandardError) : nullptr,
        input_.Size());
    pool_.emplace(platform::CodePageServices(options_.codepage), options_.batch.jobs);
    const std::size_t most_in_flight = std::max(2u, 2 * pool_->Threads());
    if (pool_->Threads() > 1) {
      RunWithWriter(most_in_flight);
    } else {
      while (!stopped_) {
        std::shared_ptr<Chunk> chunk = NextChunk();
        if (!chunk) break;
        Submit(std::move(chunk));
        while (!stopped_ && in_flight_.size() >= most_in_flight) FinishOldest();
      }
      while (!stopped_ && !in_flight_.empty()) FinishOldest();
    }
    Stop();
    // Said once, not on every line: a whole column of another code page fails alike.
    const std::string hint = any_refused_ ? "\n" + CodePageHint(options_.codepage) : "";
    if (stopped_) {
      std::string message = "stopped at line " + std::to_string(stop_line_);
      if (output_->ToFile()) message += "; '" + *options_.out + "' was left as it was";
      throw BatchFailed(message + hint);
    }
    output_->Commit();
    if (failures_ > 0) {
      throw BatchFailed(std::to_string(failures_) + " of " + std::to_string(values_) +
                        (values_ == 1 ? " value" : " values") + " failed" + hint);
    }
  }

 private:
  // With worker threads the finished chunks are written by a thread of their own, so reading the
  // next chunks and writing the finished ones overlap instead of taking turns on one thread.
  // Only the writer touches the output, the progress line and the counts until it has ended.
  void RunWithWriter(std::size_t most_in_flight) {
    bool reading_done = false;
    std::exception_ptr writer_failure;
    std::thread writer([&] {
      try {
        for (;;) {
          {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stopped_ || !in_flight_.empty() || reading_done; });
            if (stopped_ || in_flight_.empty()) return;
          }
          FinishOldest();
          Notify();
        }
      } catch (...) {
        writer_failure = std::current_exception();
        stopped_ = true;
        Notify();
      }
    });
    std::exception_ptr reader_failure;
    try {
      while (!stopped_) {
        std::shared_ptr<Chunk> chunk = NextChunk();
        if (!chunk) break;
        Submit(std::move(chunk));
        changed_.notify_all();
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || in_flight_.size() < most_in_flight; });
      }
    } catch (...) {
      // The writer stops too, before the next chunk, as the batch stops on one thread.
      reader_failure = std::current_exception();
      stopped_ = true;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reading_done = true;
    }
    changed_.notify_all();
    writer.join();
    if (reader_failure) std::rethrow_exception(reader_failure);
    if (writer_failure) std::rethrow_exception(writer_failure);
  }

  // Wakes the other side after a change made outside the lock (stopped_): taking the lock first
  // means a waiter either sees the change or is already waiting for this call.
  void Notify() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
  }

  // Ends the workers (skipping chunks not yet begun) and erases the progress line.
  void Stop() {
    setup_.cancelled = true;
    in_flight_.clear();
    pool_.reset();
    if (progress_) progress_->Clear();
  }

  void Write(std::string_view bytes) {
    if (!bytes.empty()) output_->Write(bytes);
  }

  // Chunks' buffers go round, so the reader neither allocates nor faults in fresh pages for each.
  template <class Buffer>
  Buffer Spare(std::vector<Buffer>& spare) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare.empty()) return {};
    Buffer s = std::move(spare.back());
    spare.pop_back();
    return s;
  }

  template <class Buffer>
  void Recycle(std::vector<Buffer>& spare, Buffer&& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    // One very long line's buffer is not kept for the rest of the run.
    if (s.capacity() > 4 * kChunkBytes || spare.size() >= 2 * pool_->Threads() + 2) return;
    s.clear();
    spare.push_back(std::move(s));
  }

  // Reads more input into pending_; false at its end.
  bool ReadMore() {
    if (at_end_) return false;
    const std::size_t had = pending_.size();
    pending_.resize(had + kChunkBytes);
    const std::size_t got = input_.Read(std::span<char>(pending_.data() + had, kChunkBytes));
    pending_.resize(had + got);
    bytes_read_ += got;
    if (got == 0) at_end_ = true;
    return got > 0;
  }

  // The length of pending_'s prefix made of whole lines or records.
  std::size_t WholePrefix() {
    if (setup_.mode == BatchMode::kLines) {
      // Only the bytes read since the last call, so a very long line is searched once.
      const std::size_t lf = View(pending_).substr(lines_scanned_).rfind('\n');
      if (lf != std::string_view::npos) lines_whole_ = lines_scanned_ + lf + 1;
      lines_scanned_ = pending_.size();
      return lines_whole_;
    }
    return whole_records_.Prefix(View(pending_));
  }

  std::shared_ptr<Chunk> NextChunk() {
    std::size_t cut = WholePrefix();
    // Half a chunk of whole lines is enough: one read of a file then makes a chunk, and the
    // buffer never has to grow for a second.
    while (cut < kChunkBytes / 2 && ReadMore()) cut = WholePrefix();
    if (at_end_) cut = pending_.size();
    if (cut == 0) return nullptr;
    auto chunk = std::make_shared<Chunk>();
    // The chunk takes the buffer; only the partial line or record after the cut is copied.
    InputBytes rest = Spare(spare_inputs_);
    rest.reserve(2 * kChunkBytes + (pending_.size() - cut));
    rest.assign(pending_.begin() + static_cast<std::ptrdiff_t>(cut), pending_.end());
    pending_.resize(cut);
    chunk->input = std::move(pending_);
    chunk->output = Spare(spare_outputs_);
    pending_ = std::move(rest);
    chunk->bytes = cut;
    // The rest is rescanned from a line or record boundary.
    whole_records_.Reset();
    lines_scanned_ = lines_whole_ = 0;
    return chunk;
  }

  void Submit(std::shared_ptr<Chunk> chunk) {
    const Setup* setup = &setup_;
    std::future<void> done = pool_->Submit([setup, chunk](clsVantrel& object) {
      if (setup->cancelled) return;
      if (setup->mode == BatchMode::kLines) {
        ProcessLines(*setup, object, *chunk);
      } else {
        ProcessCsv(*setup, object, *chunk);
      }
    });
    std::lock_guard<std::mutex> lock(mutex_);
    in_flight_.emplace_back(std::move(chunk), std::move(done));
  }

  void FinishOldest() {
    std::shared_ptr<Chunk> chunk;
    std::future<void> done;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      chunk = std::move(in_flight_.front().first);
      done = std::move(in_flight_.front().second);
      in_flight_.pop_front();
    }
    done.get();
    std::string_view output = chunk->output;
    for (const Failure& failure : chunk->failures) {
      const std::uint64_t line = first_line_ + failure.line + 1;
      progress_->Clear();
      platform::WriteStandardError("vantrel: line " + std::to_string(line) + ": " +
                                   failure.message + "\n");
      if (failure.fatal || !options_.batch.keep_going) {
        output = output.substr(0, failure.output_offset);
        stopped_ = true;
        stop_line_ = line;
        any_refused_ = failure.refused;
        break;
      }
      ++failures_;
      any_refused_ = any_refused_ || failure.refused;
    }
    Write(output);
    Recycle(spare_inputs_, std::move(chunk->input));
    Recycle(spare_outputs_, std::move(chunk->output));
    first_line_ += chunk->line_ends;
    values_ += chunk->values;
    bytes_done_ += chunk->bytes;
    progress_->Update(values_, bytes_done_);
  }

  // Reads the header record (unless --no-header), finds the column and writes the header as it
  // was.
  void StartCsv() {
    // A file saved with a byte order mark carries it before the first record: it is written
    // back as it was and is not part of the first field.
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    while (pending_.size() < kBom.size() && ReadMore()) {
    }
    if (View(pending_).starts_with(kBom)) {
      Write(kBom);
      pending_.erase(pending_.begin(), pending_.begin() + kBom.size());
      bytes_done_ = kBom.size();
    }
    const BatchOptions& batch = options_.batch;
    if (batch.no_header) {
      setup_.column = ResolveColumn(batch, {}, nullptr, command_);
      return;
    }
    csv::Record header;
    std::string error;
    std::size_t error_at = 0;
    for (;;) {
      const csv::Split split =
          csv::SplitRecord(View(pending_), 0, at_end_, header, &error, &error_at);
      if (split == csv::Split::kRecord) break;
      if (split == csv::Split::kEnd && at_end_) {
        throw InputError("the CSV is empty: it has no header");
      }
      if (split == csv::Split::kMalformed) {
        throw InputError("the CSV header cannot be read: " + error);
      }
      ReadMore();
    }
    setup_.column = ResolveColumn(batch, View(pending_), &header, command_);
    Write(View(pending_).substr(0, header.end));
    const bool ends_line = header.end > 0 && pending_[header.end - 1] == '\n';
    first_line_ = header.inner_line_ends + (ends_line ? 1 : 0);
    bytes_done_ += header.end;
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(header.end));
  }

  const Options& options_;
  const std::string command_;
  std::optional<ByteToUtf8> plain_utf8_;
  Setup setup_;
  platform::InputStream input_;
  std::optional<Output> output_;
  std::optional<ProgressLine> progress_;
  InputBytes pending_;
  bool at_end_ = false;
  csv::WholeRecords whole_records_;
  std::size_t lines_scanned_ = 0;
  std::size_t lines_whole_ = 0;
  std::uint64_t bytes_read_ = 0;
  std::uint64_t bytes_done_ = 0;
  // Guards in_flight_ and the spare buffers while the reader and the writer both run.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<InputBytes> spare_inputs_;
  std::vector<std::string> spare_outputs_;
  std::uint64_t first_line_ = 0;
  std::uint64_t values_ = 0;
  std::uint64_t failures_ = 0;
  std::atomic<bool> stopped_{false};
  bool any_refused_ = false;
  std::uint64_t stop_line_ = 0;
  // Last, so it goes first: its workers end before the chunks and the key they read.
  std::deque<std::pair<std::shared_ptr<Chunk>, std::future<void>>> in_flight_;
  std::optional<CipherPool> pool_;
};

}  // namespace

void RunBatch(const Options& options) {
  BatchRun run(options);
  run.Run();
}

}  // namespace vantrel::cli
