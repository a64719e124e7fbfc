#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/batch.h"
#include "engine/batch_chunk.h"
#include "engine/batch_ranges.h"
#include "engine/cipher_pool.h"
#include "engine/csv.h"
#include "engine/errors.h"
#include "engine/input_encoding.h"
#include "engine/limits.h"
#include "platform/code_pages.h"
#include "platform/wipe.h"

namespace vantrel::engine {
namespace {

// A column's index from --column or --id-column: a header name, or a 1-based number.
std::size_t ResolveColumn(const std::string& column, const char* option,
                          std::string_view header_bytes, const csv::Record* header) {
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
    if (!index) {
      // A 0 is a number all the same: the message says how the numbers count.
      const bool zero = error == std::errc() && end == column.data() + column.size();
      throw InputError("the CSV header has no column named '" + column + "'" +
                       (zero ? ", and column numbers count from 1" : ""));
    }
    return *index;
  }
  if (!index) {
    throw BatchUsageError(std::string("with --no-header, ") + option +
                          " needs a column number, counting from 1");
  }
  return *index;
}

// The keys as the cipher takes them, each checked; with several, a refusal names the key's
// position (never the key).
std::vector<Text> CheckedKeys(const BatchSpec& spec, const std::vector<Text>& keys) {
  if (keys.empty()) throw BatchUsageError("a batch needs a key");
  const Command command = spec.command == Command::kRekey ? Command::kDecrypt : spec.command;
  if (command == Command::kEncrypt && keys.size() > 1) {
    throw BatchUsageError("encrypt seals under one key; several are for decrypt");
  }
  std::vector<Text> checked;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    try {
      checked.push_back(
          CheckedKeyText(keys[i], command, spec.codepage, spec.key_rules, spec.opt_in_names));
    } catch (const KeyRefused& e) {
      for (Text& k : checked) platform::WipeString(k);
      if (keys.size() == 1) throw;
      throw KeyRefused(e.What(), e.Number(), "key " + std::to_string(i + 1) + ": " + e.what());
    }
  }
  return checked;
}

class BatchRun {
 public:
  BatchRun(const BatchSpec& spec, const std::vector<Text>& keys, const Text* new_key,
           ByteSource& source, ByteSink& sink, BatchReport& report)
      : spec_(spec), input_(source), output_(sink), report_(report) {
    if ((spec.command == Command::kRekey) != (new_key != nullptr)) {
      throw BatchUsageError("a rekey batch, and only one, takes a new key");
    }
    pending_.assign(spec.pending.begin(), spec.pending.end());
    setup_.keys = CheckedKeys(spec, keys);
    if (new_key) {
      try {
        setup_.new_key = CheckedKeyText(*new_key, Command::kEncrypt, spec.codepage, spec.key_rules,
                                        spec.opt_in_names);
      } catch (...) {
        for (Text& key : setup_.keys) platform::WipeString(key);
        throw;
      }
    }
    setup_.strict_keys = spec.strict_keys;
    setup_.on_error = spec.on_error;
    setup_.null_marker = spec.null_marker;
    if (spec.delimiter == '"' || spec.delimiter == '\r' || spec.delimiter == '\n') {
      throw BatchUsageError("the CSV delimiter cannot be '\"', CR or LF");
    }
    setup_.delimiter = spec.delimiter;
    setup_.mode = spec.mode;
    // A rekey reads and opens as decrypt does; only its results are sealed again.
    setup_.forms.command = spec.command == Command::kRekey ? Command::kDecrypt : spec.command;
    setup_.forms.cipher = spec.cipher;
    setup_.forms.plain = spec.plain;
    setup_.forms.lossy = spec.lossy;
    setup_.forms.plain_is_one_line = spec.mode == BatchMode::kLines;
    setup_.forms.codepage = spec.codepage;
    setup_.forms.cipher_page = platform::CodePageServices(spec.codepage).ansi;
    if (setup_.forms.cipher_page->IsSingleByte()) {
      plain_utf8_.emplace(*setup_.forms.cipher_page);
      setup_.forms.plain_utf8 = &*plain_utf8_;
    }
  }

  ~BatchRun() {
    // The workers read the key: they end before it is wiped.
    Stop();
    for (Text& key : setup_.keys) platform::WipeString(key);
    if (setup_.new_key) platform::WipeString(*setup_.new_key);
  }

  BatchResult Run() {
    if (setup_.mode == BatchMode::kCsv) {
      StartCsv();
    } else {
      summaries_.resize(1);
    }
    for (ColumnSummary& summary : summaries_) summary.opened.assign(setup_.keys.size(), 0);
    // A file is read by the workers, each its own range, from the first byte not yet read
    // (after a CSV's header); bytes given before the source's own (a key line read past on a
    // pipe) are not part of it, and such an input is read in order.
    if (spec_.pending.empty()) ranges_ = input_.Ranges();
    if (ranges_) {
      ranges_read_.emplace(*ranges_, ranges_->Begin() + bytes_read_ - pending_.size(),
                           ranges_->End(), setup_.mode);
      pending_.clear();
    }
    pool_.emplace(platform::CodePageServices(spec_.codepage),
                  spec_.jobs == 0 ? DefaultBatchJobs() : spec_.jobs);
    threads_ = pool_->Threads();
    const std::size_t most_in_flight = std::max(2u, 2 * threads_);
    if (threads_ <= 1 || !RunWithWriter(most_in_flight)) {
      while (!stopped_) {
        std::optional<Planned> next = NextChunk();
        if (!next) break;
        Submit(std::move(*next));
        while (!stopped_ && in_flight_.size() >= most_in_flight) FinishOldest();
      }
      while (!stopped_ && !in_flight_.empty()) FinishOldest();
    }
    if (ranges_ && !stopped_) ranges_->CheckUnchanged();
    Stop();
    return BatchResult{records_,   values_,      failures_,    stopped_,
                       stop_line_, stop_record_, any_refused_, summaries_};
  }

 private:
  // With worker threads the finished chunks are written by a thread of their own, so reading (or,
  // for a file the workers read, planning) the next chunks and writing the finished ones overlap
  // instead of taking turns on one thread: writing into a file is the longest step in order.
  // Only the writer touches the output, the progress line and the counts until it has ended.
  // False, with nothing done, when the writer's thread cannot start (a process or memory limit):
  // the run then goes on the caller's thread alone.
  bool RunWithWriter(std::size_t most_in_flight) {
    bool reading_done = false;
    std::exception_ptr writer_failure;
    const auto write = [&] {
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
    };
    std::thread writer;
    try {
      writer = std::thread(write);
    } catch (const std::system_error&) {
      return false;
    }
    std::exception_ptr reader_failure;
    try {
      while (!stopped_) {
        std::optional<Planned> next = NextChunk();
        if (!next) break;
        Submit(std::move(*next));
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
    return true;
  }

  // Wakes the other side after a change made outside the lock (stopped_): taking the lock first
  // means a waiter either sees the change or is already waiting for this call.
  void Notify() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
  }

  // Ends the workers, skipping chunks not yet begun.
  void Stop() {
    setup_.cancelled = true;
    // No worker is left waiting to learn where its range starts.
    if (ranges_read_) ranges_read_->Cancel();
    in_flight_.clear();
    pool_.reset();
  }

  void Write(std::string_view bytes) {
    if (!bytes.empty()) output_.Write(bytes);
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
    if (s.capacity() == 0 || s.capacity() > 4 * kChunkBytes || spare.size() >= 2 * threads_ + 2) {
      return;
    }
    s.clear();
    spare.push_back(std::move(s));
  }

  // Reads up to bytes more input into pending_; false at its end.
  bool ReadMore(std::size_t bytes = kChunkBytes) {
    if (at_end_) return false;
    const std::size_t had = pending_.size();
    pending_.resize(had + bytes);
    const std::size_t got = input_.Read(std::span<char>(pending_.data() + had, bytes));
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

  // A chunk to run: its input already read, or (ranged) the range of the input its worker
  // reads.
  struct Planned {
    std::shared_ptr<Chunk> chunk;
    std::optional<RangeReader::Range> range;
  };

  // The size of the next chunk to read: growing from kFirstChunkBytes, and bounded by the values
  // and the output that the chunks done so far had per byte of input. Until one is done nothing
  // is known of the values, so the chunks planned meanwhile all stay at the first size.
  std::size_t NextChunkBytes() {
    const std::uint64_t in = bytes_seen_.load(std::memory_order_relaxed);
    const std::uint64_t values = values_seen_.load(std::memory_order_relaxed);
    const std::uint64_t out = output_seen_.load(std::memory_order_relaxed);
    if (in == 0) return kFirstChunkBytes;
    std::size_t bytes = growth_;
    growth_ = std::min(2 * growth_, kChunkBytes);
    if (values > 0) {
      bytes = static_cast<std::size_t>(
          std::min<std::uint64_t>(bytes, kMostStreamValuesPerChunk * in / values));
    }
    if (out > in) {
      bytes = static_cast<std::size_t>(
          std::min<std::uint64_t>(bytes, kMostChunkOutputBytes * in / out));
    }
    // A chunk stays large enough that handing it over costs little beside its values.
    return std::max<std::size_t>(bytes, 4096);
  }

  std::optional<Planned> NextChunk() {
    const std::size_t target = NextChunkBytes();
    if (ranges_read_) {
      std::optional<RangeReader::Range> range = ranges_read_->Next(target);
      if (!range) return std::nullopt;
      Planned next;
      next.chunk = std::make_shared<Chunk>();
      next.range = range;
      next.chunk->output = Spare(spare_outputs_);
      return next;
    }
    std::size_t cut = WholePrefix();
    // Half a chunk of whole lines is enough: one read of a file then makes a chunk, and the
    // buffer never has to grow for a second.
    while (cut < target / 2 && ReadMore(target)) cut = WholePrefix();
    if (at_end_) cut = pending_.size();
    if (cut == 0) return std::nullopt;
    auto chunk = std::make_shared<Chunk>();
    // The chunk takes the buffer; only the partial line or record after the cut is copied.
    InputBytes rest = Spare(spare_inputs_);
    rest.reserve(2 * std::min(2 * target, kChunkBytes) + (pending_.size() - cut));
    rest.assign(pending_.begin() + static_cast<std::ptrdiff_t>(cut), pending_.end());
    pending_.resize(cut);
    chunk->input = std::move(pending_);
    chunk->output = Spare(spare_outputs_);
    pending_ = std::move(rest);
    chunk->bytes = cut;
    // The rest is rescanned from a line or record boundary.
    whole_records_.Reset();
    lines_scanned_ = lines_whole_ = 0;
    Planned next;
    next.chunk = std::move(chunk);
    return next;
  }

  void Submit(Planned next) {
    std::shared_ptr<Chunk> chunk = next.chunk;
    std::future<void> done =
        pool_->Submit([this, next = std::move(next)](Worker& worker) { RunChunk(worker, next); });
    std::lock_guard<std::mutex> lock(mutex_);
    in_flight_.emplace_back(std::move(chunk), std::move(done));
  }

  // On a worker: reads the chunk's range if it has one, runs it, and gives its input back at
  // once, since only its output waits for the writer.
  void RunChunk(Worker& worker, const Planned& next) {
    if (setup_.cancelled) return;
    Chunk& chunk = *next.chunk;
    if (next.range) {
      chunk.input = Spare(spare_inputs_);
      ranges_read_->Read(*next.range, chunk.input);
      chunk.bytes = chunk.input.size();
    }
    ProcessChunk(setup_, worker, chunk);
    bytes_seen_.fetch_add(chunk.bytes, std::memory_order_relaxed);
    values_seen_.fetch_add(chunk.values, std::memory_order_relaxed);
    output_seen_.fetch_add(chunk.output.size(), std::memory_order_relaxed);
    Recycle(spare_inputs_, std::move(chunk.input));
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
      BatchFailure told;
      told.record = records_ + failure.record + 1;
      told.line = first_line_ + failure.line + 1;
      if (failure.column != kNoColumn) told.column = summaries_[failure.column].name;
      told.id = failure.id;
      told.number = failure.number;
      told.description = failure.message;
      report_.Failure(told);
      if (failure.fatal || spec_.on_error == OnError::kStop) {
        output = output.substr(0, failure.output_offset);
        stopped_ = true;
        stop_line_ = told.line;
        stop_record_ = told.record;
        any_refused_ = failure.refused;
        break;
      }
      ++failures_;
      any_refused_ = any_refused_ || failure.refused;
    }
    Write(output);
    for (std::size_t c = 0; c < chunk->counts.size(); ++c) {
      const ColumnCounts& counts = chunk->counts[c];
      ColumnSummary& summary = summaries_[c];
      summary.values += counts.values;
      summary.empty += counts.empty;
      summary.failed += counts.failed;
      for (std::size_t k = 0; k < counts.opened.size(); ++k) summary.opened[k] += counts.opened[k];
    }
    Recycle(spare_inputs_, std::move(chunk->input));
    Recycle(spare_outputs_, std::move(chunk->output));
    first_line_ += chunk->line_ends;
    values_ += chunk->values;
    records_ += chunk->records;
    bytes_done_ += chunk->bytes;
    report_.Progress(records_, values_, bytes_done_);
  }

  // The columns' field indexes, their names for failures and summaries, and the id column.
  void ResolveColumns(std::string_view header_bytes, const csv::Record* header) {
    if (spec_.columns.empty()) throw BatchUsageError("--csv needs a column");
    for (const std::string& column : spec_.columns) {
      const std::size_t index = ResolveColumn(column, "--column", header_bytes, header);
      if (std::find(setup_.columns.begin(), setup_.columns.end(), index) != setup_.columns.end()) {
        throw BatchUsageError("the column '" + column + "' is given twice");
      }
      setup_.columns.push_back(index);
      ColumnSummary summary;
      if (header && index < header->fields.size()) {
        const csv::Field& f = header->fields[index];
        summary.name = csv::FieldValue(header_bytes.substr(f.begin, f.end - f.begin), f.quoted);
      } else {
        summary.name = std::to_string(index + 1);
      }
      summaries_.push_back(std::move(summary));
    }
    for (std::size_t i = 0; i < setup_.columns.size(); ++i) setup_.in_field_order.push_back(i);
    std::sort(setup_.in_field_order.begin(), setup_.in_field_order.end(),
              [&](std::size_t a, std::size_t b) { return setup_.columns[a] < setup_.columns[b]; });
    if (spec_.id_column)
      setup_.id_column = ResolveColumn(*spec_.id_column, "--id-column", header_bytes, header);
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
    if (spec_.no_header) {
      ResolveColumns({}, nullptr);
      return;
    }
    csv::Record header;
    std::string error;
    std::size_t error_at = 0;
    for (;;) {
      const csv::Split split =
          csv::SplitRecord(View(pending_), 0, at_end_, header, &error, &error_at, spec_.delimiter);
      if (split == csv::Split::kRecord) break;
      if (split == csv::Split::kEnd && at_end_) {
        throw InputError("the CSV is empty: it has no header");
      }
      if (split == csv::Split::kMalformed) {
        throw InputError("the CSV header cannot be read: " + error);
      }
      ReadMore();
    }
    ResolveColumns(View(pending_), &header);
    Write(View(pending_).substr(0, header.end));
    const bool ends_line = header.end > 0 && pending_[header.end - 1] == '\n';
    first_line_ = header.inner_line_ends + (ends_line ? 1 : 0);
    bytes_done_ += header.end;
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(header.end));
  }

  const BatchSpec& spec_;
  std::optional<ByteToUtf8> plain_utf8_;
  Setup setup_;
  ByteSource& input_;
  ByteSink& output_;
  BatchReport& report_;
  InputBytes pending_;
  bool at_end_ = false;
  // Bytes read from the source in order (a CSV's header, before the ranges take over).
  std::uint64_t bytes_read_ = 0;
  // A ranged input, and its ranges as the workers read them.
  RangeSource* ranges_ = nullptr;
  std::optional<RangeReader> ranges_read_;
  // The pool's threads, read by workers that recycle buffers: a worker still ending as Stop
  // destroys the pool reads no part of it.
  unsigned threads_ = 1;
  std::size_t growth_ = kFirstChunkBytes;
  // What the chunks done so far held and made, which sizes the next ones.
  std::atomic<std::uint64_t> bytes_seen_{0};
  std::atomic<std::uint64_t> values_seen_{0};
  std::atomic<std::uint64_t> output_seen_{0};
  csv::WholeRecords whole_records_;
  std::size_t lines_scanned_ = 0;
  std::size_t lines_whole_ = 0;
  std::uint64_t bytes_done_ = 0;
  // Guards in_flight_ and the spare buffers while the reader and the writer both run.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<InputBytes> spare_inputs_;
  std::vector<std::string> spare_outputs_;
  std::uint64_t first_line_ = 0;
  std::uint64_t values_ = 0;
  std::uint64_t records_ = 0;
  std::uint64_t failures_ = 0;
  std::vector<ColumnSummary> summaries_;
  std::uint64_t stop_record_ = 0;
  std::atomic<bool> stopped_{false};
  bool any_refused_ = false;
  std::uint64_t stop_line_ = 0;
  // Last, so it goes first: its workers end before the chunks and the key they read.
  std::deque<std::pair<std::shared_ptr<Chunk>, std::future<void>>> in_flight_;
  std::optional<CipherPool> pool_;
};

// Runs the batch on the input as UTF-8: as it is, or converted as it is read.
BatchResult RunOnUtf8(const BatchSpec& spec, const std::vector<Text>& keys, const Text* new_key,
                      ByteSource& source, ByteSink& sink, BatchReport& report) {
  if (spec.input_encoding == InputEncoding::kUtf8) {
    BatchRun run(spec, keys, new_key, source, sink, report);
    return run.Run();
  }
  std::optional<ByteToUtf8> ansi;
  if (spec.input_encoding == InputEncoding::kAnsi) {
    const platform::AnsiCodePage& page = *platform::CodePageServices(spec.codepage).ansi;
    if (!page.IsSingleByte()) {
      throw BatchUsageError(
          "an ANSI input needs a single-byte code page; convert an export of "
          "a double-byte one to UTF-8 first");
    }
    ansi.emplace(page);
  }
  BatchSpec utf8 = spec;
  utf8.pending.clear();
  Utf8Source converted(source, spec.input_encoding, ansi ? &*ansi : nullptr, spec.pending);
  BatchRun run(utf8, keys, new_key, converted, sink, report);
  return run.Run();
}

}  // namespace

BatchResult RunBatch(const BatchSpec& spec, const std::vector<Text>& keys, ByteSource& source,
                     ByteSink& sink, BatchReport& report) {
  return RunOnUtf8(spec, keys, nullptr, source, sink, report);
}

BatchResult RunRekey(const BatchSpec& spec, const std::vector<Text>& keys, const Text& new_key,
                     ByteSource& source, ByteSink& sink, BatchReport& report) {
  return RunOnUtf8(spec, keys, &new_key, source, sink, report);
}

}  // namespace vantrel::engine
