// The batch mode's readers of outside input: CSV records as byte spans and JSON strings. Records
// tile their input, a field written back with AppendField reads back as the same value and leaves
// the record's other fields as they were, a record found in a prefix of the data is the record
// the whole data gives, and a decoded JSON string encodes and decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/csv.h"
#include "engine/json_string.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace vantrel;
using namespace vantrel::engine;

std::vector<std::string> Values(std::string_view data, const csv::Record& record) {
  std::vector<std::string> values;
  for (const csv::Field& f : record.fields) {
    values.push_back(csv::FieldValue(data.substr(f.begin, f.end - f.begin), f.quoted));
  }
  return values;
}

void CheckRecords(std::string_view data) {
  csv::Record record;
  std::size_t begin = 0;
  std::string error;
  std::size_t error_at = 0;
  for (;;) {
    const csv::Split split = csv::SplitRecord(data, begin, true, record, &error, &error_at);
    if (split == csv::Split::kEnd) {
      FUZZ_CHECK(begin == data.size());
      break;
    }
    FUZZ_CHECK(split != csv::Split::kNeedMore);
    if (split == csv::Split::kMalformed) {
      FUZZ_CHECK(!error.empty() && error_at >= begin && error_at <= data.size());
      break;
    }
    FUZZ_CHECK(record.end > begin && record.end <= data.size() && !record.fields.empty());
    std::size_t at = begin;
    for (const csv::Field& f : record.fields) {
      FUZZ_CHECK(f.begin == at && f.end >= f.begin && f.end <= record.end);
      at = f.end + 1;  // past the comma
    }
    const std::vector<std::string> values = Values(data, record);
    // Each field written back from its value: the record reads back the same, field by field.
    for (std::size_t k = 0; k < record.fields.size(); ++k) {
      const csv::Field& f = record.fields[k];
      std::string rewritten(data.substr(begin, f.begin - begin));
      csv::AppendField(values[k], rewritten, csv::IsLoneLastField(data, record));
      rewritten += data.substr(f.end, record.end - f.end);
      csv::Record again;
      FUZZ_CHECK(csv::SplitRecord(rewritten, 0, true, again, nullptr, nullptr) ==
                 csv::Split::kRecord);
      FUZZ_CHECK(again.end == rewritten.size());
      FUZZ_CHECK(Values(rewritten, again) == values);
    }
    // Streaming: a prefix that already holds the whole record gives the same record.
    for (std::size_t cut = begin; cut <= record.end && cut < begin + 64; ++cut) {
      csv::Record partial;
      const csv::Split s =
          csv::SplitRecord(data.substr(0, cut), begin, false, partial, nullptr, nullptr);
      FUZZ_CHECK(s == csv::Split::kRecord || s == csv::Split::kNeedMore || s == csv::Split::kEnd);
      if (s == csv::Split::kRecord) {
        FUZZ_CHECK(partial.end == record.end && Values(data, partial) == values);
      }
    }
    begin = record.end;
  }
  // Whole records end after an LF.
  csv::WholeRecords whole;
  const std::size_t prefix = whole.Prefix(data);
  FUZZ_CHECK(prefix <= data.size() && (prefix == 0 || data[prefix - 1] == '\n'));
}

void CheckJson(std::string_view data) {
  DecodeFailure failure;
  const std::optional<Text> text = DecodeJsonString(data, &failure);
  if (!text) {
    FUZZ_CHECK(failure.offset <= data.size() && !failure.reason.empty());
    return;
  }
  std::string json;
  AppendJsonString(*text, json);
  const std::optional<Text> back = DecodeJsonString(json, nullptr);
  FUZZ_CHECK(back && *back == *text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckRecords(input);
  CheckJson(input);
  return 0;
}
