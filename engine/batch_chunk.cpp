#include "engine/batch_chunk.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "common/raised_error.h"
#include "component/vantrel_entries.h"
#include "engine/csv.h"

namespace vantrel::engine {
namespace {

// The values of one chunk: the cipher's inputs of those that could be read, and for each value
// either its index among them or the reason it could not be read. Under a single-byte code page
// cipher buffers (base64 and hex) are opened as bytes and plain texts sealed as bytes into them,
// with no detour through texts.
class Values {
 public:
  Values(const ValueForms& forms, std::vector<ByteBuffer>& buffers)
      : forms_(forms),
        as_bytes_(UsesCipherBuffers(forms)),
        seals_bytes_(as_bytes_ && forms.command == Command::kEncrypt),
        buffers_(buffers) {}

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
        VantrelEntries::EncriptarBytesMany(object, buffers, key, errors_);
      } else {
        VantrelEntries::DesencriptarBytesMany(object, buffers, key, errors_);
      }
      return;
    }
    outcomes_ = forms_.command == Command::kDecrypt
                    ? VantrelEntries::DesencriptarMany(object, texts_, key)
                    : VantrelEntries::EncriptarMany(object, texts_, key);
    texts_.clear();
    texts_.shrink_to_fit();
  }

  // Appends value i's result to out; false with message when it failed, and refused set when
  // the cipher itself refused the value.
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
      refused = error->Number() == error_number::kLibrary;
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

void ProcessLines(const Setup& setup, Worker& worker, Chunk& chunk) {
  const std::string_view input = View(chunk.input);
  Values values(setup.forms, worker.buffers);
  for (std::size_t begin = 0; begin < input.size();) {
    const std::size_t lf = input.find('\n', begin);
    std::size_t end = lf == std::string_view::npos ? input.size() : lf;
    // A CR counts as part of the line end only before an LF.
    if (lf != std::string_view::npos && end > begin && input[end - 1] == '\r') --end;
    values.Add(input.substr(begin, end - begin));
    if (lf != std::string_view::npos) ++chunk.line_ends;
    begin = lf == std::string_view::npos ? input.size() : lf + 1;
  }
  values.Run(setup.key, worker.object);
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

void ProcessCsv(const Setup& setup, Worker& worker, Chunk& chunk) {
  const std::string_view input = View(chunk.input);
  struct Row {
    csv::Record record;
    std::size_t start;
    std::uint64_t line;
    bool has_value;
  };
  std::vector<Row> rows;
  Values values(setup.forms, worker.buffers);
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
  values.Run(setup.key, worker.object);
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

}  // namespace

std::string_view View(const InputBytes& bytes) {
  return {bytes.data(), bytes.size()};
}

void ProcessChunk(const Setup& setup, Worker& worker, Chunk& chunk) {
  if (setup.mode == BatchMode::kLines) {
    ProcessLines(setup, worker, chunk);
  } else {
    ProcessCsv(setup, worker, chunk);
  }
}

}  // namespace vantrel::engine
