#include "engine/batch_chunk.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "common/raised_error.h"
#include "component/vantrel_entries.h"
#include "engine/csv.h"
#include "engine/key_rules.h"
#include "engine/many_keys.h"
#include "platform/wipe.h"

namespace vantrel::engine {
namespace {

// What became of one value.
enum class Outcome { kDone, kEmpty, kFailed };

// The values of one chunk: the cipher's inputs of those that could be read, and for each value
// either its index among them, the mark of an empty value, or the reason it could not be read.
// Under a single-byte code page cipher buffers (base64 and hex) are opened as bytes and plain
// texts sealed as bytes into them, with no detour through texts. With several keys a value that
// does not open under one is tried under the next from its cipher text as it was read.
class Values {
 public:
  Values(const ValueForms& forms, std::vector<ByteBuffer>& buffers)
      : forms_(forms),
        sealed_forms_(SealedForms(forms)),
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

  void AddEmpty() { slots_.push_back(kEmptySlot); }

  void Run(const std::vector<Text>& keys, bool strict, clsVantrel& object,
           const std::optional<Text>& new_key) {
    if (as_bytes_) {
      RunBuffers(keys, strict, object);
    } else {
      RunTexts(keys, strict, object);
    }
    if (new_key) Reseal(*new_key, object);
  }

  // Appends value i's result to out; kFailed with message and number, leaving out as it was,
  // and refused set when the cipher refused a cipher text. key is the position of the key the
  // value opened under.
  Outcome Append(std::size_t i, std::string& out, std::string& message, std::uint32_t& number,
                 bool& refused, std::size_t& key) {
    refused = false;
    key = 0;
    const std::int64_t slot = slots_[i];
    if (slot == kEmptySlot) return Outcome::kEmpty;
    number = error_number::kInvalidArgument;
    if (slot < 0) {
      message = std::move(unread_[static_cast<std::size_t>(-1 - slot)]);
      return Outcome::kFailed;
    }
    const auto k = static_cast<std::size_t>(slot);
    if (!opened_by_.empty() && opened_by_[k].second >= 0) {
      message = KeysConflictMessage(static_cast<std::size_t>(opened_by_[k].first),
                                    static_cast<std::size_t>(opened_by_[k].second));
      return Outcome::kFailed;
    }
    const std::optional<RaisedError>& error = as_bytes_ ? errors_[k] : outcomes_[k].error;
    if (error) {
      message = DescribeRaisedError(*error);
      number = error->Number();
      refused = error->Number() == vantrel::error_number::kLibrary;
      return Outcome::kFailed;
    }
    if (!opened_by_.empty()) key = static_cast<std::size_t>(opened_by_[k].first);
    if (seals_bytes_ || (resealed_ && as_bytes_)) {
      AppendCipherBytes(forms_, buffers_[k], out);
      return Outcome::kDone;
    }
    const std::size_t had = out.size();
    const bool done = as_bytes_   ? AppendPlainBytes(forms_, buffers_[k], out, message)
                      : resealed_ ? AppendResult(sealed_forms_, outcomes_[k].text, out, message)
                                  : AppendResult(forms_, outcomes_[k].text, out, message);
    if (done) return Outcome::kDone;
    out.resize(had);
    return Outcome::kFailed;
  }

  std::size_t size() const { return slots_.size(); }

 private:
  static constexpr std::int64_t kEmptySlot = std::numeric_limits<std::int64_t>::min();

  // The forms a resealed value is written in: the cipher form it was read in.
  static ValueForms SealedForms(const ValueForms& forms) {
    ValueForms sealed = forms;
    sealed.command = Command::kEncrypt;
    return sealed;
  }

  bool OpenedAlone(std::size_t k) const {
    const bool failed = as_bytes_ ? errors_[k].has_value() : outcomes_[k].error.has_value();
    return !failed && (opened_by_.empty() || opened_by_[k].second < 0);
  }

  // Seals every opened value under key in place of its plain text.
  void Reseal(const Text& key, clsVantrel& object) {
    resealed_ = true;
    std::vector<std::size_t> opened;
    const std::size_t count = as_bytes_ ? used_ : outcomes_.size();
    for (std::size_t k = 0; k < count; ++k) {
      if (OpenedAlone(k)) opened.push_back(k);
    }
    if (as_bytes_) {
      std::vector<ByteBuffer> plain(opened.size());
      for (std::size_t j = 0; j < opened.size(); ++j) plain[j].swap(buffers_[opened[j]]);
      std::vector<std::optional<RaisedError>> errors;
      VantrelEntries::EncriptarBytesMany(object, plain, key, errors);
      for (std::size_t j = 0; j < opened.size(); ++j) {
        buffers_[opened[j]].swap(plain[j]);
        if (errors[j]) errors_[opened[j]] = std::move(errors[j]);
      }
      platform::Wipe(plain);
      return;
    }
    std::vector<Text> plain(opened.size());
    for (std::size_t j = 0; j < opened.size(); ++j) plain[j].swap(outcomes_[opened[j]].text);
    std::vector<ValueOutcome> sealed = VantrelEntries::EncriptarMany(object, plain, key);
    for (std::size_t j = 0; j < opened.size(); ++j) outcomes_[opened[j]] = std::move(sealed[j]);
    platform::Wipe(plain);
  }

  // Cipher buffers opened in place on the worker's object. A buffer that fails is left decrypted
  // in place, so with several keys each later try starts from a copy of the buffers as read.
  class BufferTrials : public KeyTrials {
   public:
    BufferTrials(clsVantrel& object, std::span<ByteBuffer> buffers, const std::vector<Text>& keys,
                 std::vector<std::optional<RaisedError>>& errors)
        : object_(object), buffers_(buffers), keys_(keys), errors_(errors) {}
    ~BufferTrials() override { platform::Wipe(again_); }
    BufferTrials(const BufferTrials&) = delete;
    BufferTrials& operator=(const BufferTrials&) = delete;

    void Try(std::size_t key, std::span<const std::size_t> tried,
             std::vector<bool>& opened) override {
      key_ = key;
      if (key == 0) {
        if (keys_.size() > 1) read_.assign(buffers_.begin(), buffers_.end());
        VantrelEntries::DesencriptarBytesMany(object_, buffers_, keys_[0], errors_);
        for (std::size_t i = 0; i < buffers_.size(); ++i) opened[i] = !errors_[i];
        return;
      }
      platform::Wipe(again_);
      again_.clear();
      tried_.assign(tried.begin(), tried.end());
      for (std::size_t i : tried) again_.push_back(read_[i]);
      VantrelEntries::DesencriptarBytesMany(object_, again_, keys_[key], last_errors_);
      for (std::size_t j = 0; j < tried.size(); ++j) opened[j] = !last_errors_[j];
    }

    void Keep(std::size_t j) override {
      if (key_ == 0) return;  // opened or failed in place
      const std::size_t i = tried_[j];
      errors_[i] = std::move(last_errors_[j]);
      if (!errors_[i]) buffers_[i].swap(again_[j]);
    }

   private:
    clsVantrel& object_;
    std::span<ByteBuffer> buffers_;
    const std::vector<Text>& keys_;
    std::vector<std::optional<RaisedError>>& errors_;
    std::size_t key_ = 0;
    std::vector<ByteBuffer> read_;
    std::vector<std::size_t> tried_;
    std::vector<ByteBuffer> again_;
    std::vector<std::optional<RaisedError>> last_errors_;
  };

  void RunBuffers(const std::vector<Text>& keys, bool strict, clsVantrel& object) {
    const std::span<ByteBuffer> buffers(buffers_.data(), used_);
    if (seals_bytes_) {
      VantrelEntries::EncriptarBytesMany(object, buffers, keys[0], errors_);
      return;
    }
    BufferTrials trials(object, buffers, keys, errors_);
    opened_by_ = TryUnderKeys(trials, used_, keys.size(), strict);
  }

  void RunTexts(const std::vector<Text>& keys, bool strict, clsVantrel& object) {
    if (forms_.command == Command::kEncrypt) {
      outcomes_ = VantrelEntries::EncriptarMany(object, texts_, keys[0]);
    } else {
      TextTrials trials(
          [&object](std::span<const Text> tried, const Text& key) {
            return VantrelEntries::DesencriptarMany(object, tried, key);
          },
          texts_, keys, outcomes_);
      opened_by_ = TryUnderKeys(trials, texts_.size(), keys.size(), strict);
    }
    texts_.clear();
    texts_.shrink_to_fit();
  }

  const ValueForms& forms_;
  const ValueForms sealed_forms_;
  bool resealed_ = false;
  const bool as_bytes_;
  const bool seals_bytes_;
  std::vector<Text> texts_;
  std::vector<ByteBuffer>& buffers_;
  std::size_t used_ = 0;
  std::vector<std::int64_t> slots_;
  std::vector<std::string> unread_;
  std::vector<ValueOutcome> outcomes_;
  std::vector<std::optional<RaisedError>> errors_;
  // On decrypt: the keys each value opened under.
  std::vector<KeysOpened> opened_by_;
};

// True when the value's input side is a JSON string, whose null means no value.
bool InputIsJson(const ValueForms& forms) {
  return forms.command == Command::kDecrypt ? forms.cipher == CipherFormat::kJson
                                            : forms.plain == PlainFormat::kJson;
}

bool OutputIsJson(const ValueForms& forms) {
  return forms.command == Command::kDecrypt ? forms.plain == PlainFormat::kJson
                                            : forms.cipher == CipherFormat::kJson;
}

std::string_view Trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

void Count(ColumnCounts& counts, Outcome outcome, std::size_t key) {
  ++counts.values;
  if (outcome == Outcome::kEmpty) ++counts.empty;
  if (outcome == Outcome::kFailed) ++counts.failed;
  if (outcome == Outcome::kDone) ++counts.opened[key];
}

void ProcessLines(const Setup& setup, Worker& worker, Chunk& chunk) {
  const std::string_view input = View(chunk.input);
  Values values(setup.forms, worker.buffers);
  // A line is no value when empty (a cipher text never is), or a JSON null.
  const bool json_in = InputIsJson(setup.forms);
  const bool empty_is_none = setup.forms.command == Command::kDecrypt || json_in;
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  for (std::size_t begin = 0; begin < input.size();) {
    const std::size_t lf = input.find('\n', begin);
    std::size_t end = lf == std::string_view::npos ? input.size() : lf;
    // A CR counts as part of the line end only before an LF.
    if (lf != std::string_view::npos && end > begin && input[end - 1] == '\r') --end;
    const std::string_view line = input.substr(begin, end - begin);
    if ((empty_is_none && line.empty()) || (json_in && Trimmed(line) == "null")) {
      values.AddEmpty();
    } else {
      values.Add(line);
    }
    lines.emplace_back(begin, end);
    if (lf != std::string_view::npos) ++chunk.line_ends;
    begin = lf == std::string_view::npos ? input.size() : lf + 1;
  }
  values.Run(setup.keys, setup.strict_keys, worker.object, setup.new_key);
  chunk.output.reserve(input.size());
  chunk.counts.assign(1, ColumnCounts{0, 0, 0, std::vector<std::uint64_t>(setup.keys.size())});
  const bool json_out =
      setup.new_key ? setup.forms.cipher == CipherFormat::kJson : OutputIsJson(setup.forms);
  const std::string_view none = json_out ? "null" : "";
  std::string message;
  std::uint32_t number = 0;
  bool refused = false;
  std::size_t key = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::size_t offset = chunk.output.size();
    const Outcome outcome = values.Append(i, chunk.output, message, number, refused, key);
    Count(chunk.counts[0], outcome, key);
    if (outcome == Outcome::kEmpty) chunk.output += none;
    if (outcome == Outcome::kFailed) {
      chunk.failures.push_back(
          Failure{i, i, 0, {}, number, offset, std::move(message), false, refused});
      if (setup.on_error == OnError::kKeep) {
        chunk.output += input.substr(lines[i].first, lines[i].second - lines[i].first);
      }
    }
    chunk.output += '\n';
  }
  chunk.values = values.size();
  chunk.records = values.size();
}

void ProcessCsv(const Setup& setup, Worker& worker, Chunk& chunk) {
  const std::string_view input = View(chunk.input);
  // A record's fields are kept in one vector for the whole chunk, not in one of their own.
  struct Row {
    std::size_t start;
    std::size_t end;
    std::uint64_t line;
    std::size_t first_field;
    std::size_t fields;
  };
  const bool decrypt = setup.forms.command == Command::kDecrypt;
  // An unquoted empty field or the NULL marker is no value; so is "" on decrypt, since no cipher
  // text is empty, while on encrypt it is the empty text.
  const auto is_empty = [&](std::string_view raw, bool quoted) {
    if (!quoted) return raw.empty() || (setup.null_marker && raw == *setup.null_marker);
    return decrypt && raw.size() == 2;
  };
  std::vector<Row> rows;
  std::vector<csv::Field> all_fields;
  Values values(setup.forms, worker.buffers);
  std::uint64_t line = 0;
  std::size_t end_of_rows = input.size();
  csv::Record record;
  for (std::size_t begin = 0;;) {
    std::string error;
    std::size_t error_at = 0;
    const csv::Split split =
        csv::SplitRecord(input, begin, true, record, &error, &error_at, setup.delimiter);
    if (split == csv::Split::kEnd) break;
    if (split == csv::Split::kMalformed) {
      const std::uint64_t error_line =
          line + std::count(input.begin() + begin, input.begin() + error_at, '\n');
      chunk.failures.push_back(Failure{rows.size(),
                                       error_line,
                                       kNoColumn,
                                       {},
                                       error_number::kInvalidArgument,
                                       0,
                                       "the CSV cannot be read: " + error,
                                       true});
      end_of_rows = begin;
      break;
    }
    for (std::size_t position : setup.in_field_order) {
      const std::size_t column = setup.columns[position];
      if (record.fields.size() <= column) continue;
      const csv::Field& field = record.fields[column];
      const std::string_view raw = input.substr(field.begin, field.end - field.begin);
      if (is_empty(raw, field.quoted)) {
        values.AddEmpty();
      } else if (field.quoted) {
        values.Add(csv::FieldValue(raw, true));
      } else {
        values.Add(raw);
      }
    }
    rows.push_back(Row{begin, record.end, line, all_fields.size(), record.fields.size()});
    all_fields.insert(all_fields.end(), record.fields.begin(), record.fields.end());
    const bool ends_line = record.end > 0 && input[record.end - 1] == '\n';
    line += record.inner_line_ends + (ends_line ? 1 : 0);
    begin = record.end;
  }
  chunk.line_ends = line;
  values.Run(setup.keys, setup.strict_keys, worker.object, setup.new_key);
  std::string& out = chunk.output;
  out.reserve(end_of_rows + end_of_rows / 2);
  chunk.counts.assign(setup.columns.size(),
                      ColumnCounts{0, 0, 0, std::vector<std::uint64_t>(setup.keys.size())});
  std::vector<Failure> failures;
  std::string message;
  std::uint32_t number = 0;
  bool refused = false;
  std::size_t key = 0;
  std::size_t value = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    const std::size_t offset = out.size();
    const std::span<const csv::Field> fields(all_fields.data() + row.first_field, row.fields);
    const auto id = [&] {
      if (!setup.id_column || fields.size() <= *setup.id_column) return std::string();
      const csv::Field& f = fields[*setup.id_column];
      return csv::FieldValue(input.substr(f.begin, f.end - f.begin), f.quoted);
    };
    std::size_t written = row.start;
    for (std::size_t position : setup.in_field_order) {
      const std::size_t column = setup.columns[position];
      if (fields.size() <= column) {
        ++chunk.counts[position].values;
        ++chunk.counts[position].failed;
        failures.push_back(Failure{r, row.line, position, id(), error_number::kInvalidArgument,
                                   offset,
                                   "the record has " + std::to_string(fields.size()) +
                                       (fields.size() == 1 ? " field" : " fields") +
                                       ", so no column " + std::to_string(column + 1)});
        continue;
      }
      const csv::Field& field = fields[column];
      const std::string_view raw = input.substr(field.begin, field.end - field.begin);
      out += input.substr(written, field.begin - written);
      written = field.end;
      // The result goes straight into the output, and is quoted there only when it must be.
      const std::size_t at = out.size();
      const Outcome outcome = values.Append(value++, out, message, number, refused, key);
      Count(chunk.counts[position], outcome, key);
      if (outcome == Outcome::kDone) {
        // An opened empty text, or one that reads as the NULL marker, is quoted, so it stays
        // apart from a NULL.
        const std::string_view opened = std::string_view(out).substr(at);
        if (opened.empty() || (setup.null_marker && opened == *setup.null_marker) ||
            csv::NeedsQuotes(opened, setup.delimiter)) {
          std::string result(opened);
          out.resize(at);
          csv::AppendQuoted(result, out);
          platform::WipeString(result);
        }
        continue;
      }
      if (outcome == Outcome::kFailed) {
        failures.push_back(Failure{r, row.line, position, id(), number, offset, std::move(message),
                                   false, refused});
        if (setup.on_error == OnError::kBlank) {
          csv::AppendField({}, out, csv::IsLoneLastField(input, row.end, fields.size()),
                           setup.delimiter);
          continue;
        }
      }
      out += raw;
    }
    out += input.substr(written, row.end - written);
  }
  // A malformed record comes after every row before it.
  failures.insert(failures.end(), chunk.failures.begin(), chunk.failures.end());
  for (Failure& f : failures) {
    if (f.fatal) f.output_offset = out.size();
  }
  chunk.failures = std::move(failures);
  // A record too short for a column counts that cell as a value that failed.
  chunk.values = 0;
  for (const ColumnCounts& counts : chunk.counts) chunk.values += counts.values;
  chunk.records = rows.size();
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
