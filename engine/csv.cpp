#include "engine/csv.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel::engine::csv {
namespace {

// The offset of the first byte at or after from that is one of stops, or data.size(). Fields are
// long base64 runs with none of the few bytes that end them, so they are searched 16 bytes at a
// step with SSE2 (every x86-64 CPU, and every one that runs Windows 8), else a byte at a time.
template <std::size_t N>
std::size_t FindAny(std::string_view data, std::size_t from, const std::array<char, N>& stops) {
  std::size_t i = from;
  const char* p = data.data();
#if defined(__SSE2__)
  __m128i wanted[N];
  for (std::size_t k = 0; k < N; ++k) wanted[k] = _mm_set1_epi8(stops[k]);
  for (; data.size() - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_cmpeq_epi8(v, wanted[0]);
    for (std::size_t k = 1; k < N; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, wanted[k]));
    if (const int mask = _mm_movemask_epi8(hit); mask != 0) {
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
  }
#endif
  for (; i < data.size(); ++i) {
    for (char stop : stops) {
      if (p[i] == stop) return i;
    }
  }
  return i;
}

}  // namespace

Split SplitRecord(std::string_view data, std::size_t begin, bool at_end, Record& record,
                  std::string* error, std::size_t* error_at, char delimiter) {
  record.fields.clear();
  record.inner_line_ends = 0;
  if (begin >= data.size()) return Split::kEnd;
  std::size_t i = begin;
  const auto malformed = [&](std::size_t at, const char* why) {
    if (error) *error = why;
    if (error_at) *error_at = at;
    return Split::kMalformed;
  };
  for (;;) {
    Field field;
    field.begin = i;
    if (i < data.size() && data[i] == '"') {
      field.quoted = true;
      ++i;
      for (;;) {
        const void* quote = std::memchr(data.data() + i, '"', data.size() - i);
        const std::size_t next =
            quote ? static_cast<const char*>(quote) - data.data() : data.size();
        for (std::size_t k = i; k < next; ++k) record.inner_line_ends += data[k] == '\n';
        if (quote == nullptr) {
          if (!at_end) return Split::kNeedMore;
          return malformed(field.begin, "a quoted field has no closing '\"'");
        }
        i = next + 1;
        if (i < data.size() && data[i] == '"') {
          ++i;
          continue;
        }
        if (i == data.size() && !at_end) return Split::kNeedMore;
        break;
      }
      field.end = i;
      if (i < data.size() && data[i] != delimiter && data[i] != '\n' &&
          !(data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')) {
        if (data[i] == '\r' && i + 1 == data.size() && !at_end) return Split::kNeedMore;
        return malformed(i, "a quoted field goes on after its closing '\"'");
      }
    } else {
      i = FindAny(data, i, std::array<char, 3>{delimiter, '\n', '"'});
      if (i < data.size() && data[i] == '"') {
        return malformed(i, "a '\"' inside a field that is not quoted");
      }
      if (i == data.size() && !at_end) return Split::kNeedMore;
      field.end = i;
      // The CR of a CRLF belongs to the line end, not to the last field.
      if (i < data.size() && data[i] == '\n' && field.end > field.begin &&
          data[field.end - 1] == '\r') {
        --field.end;
      }
    }
    record.fields.push_back(field);
    if (i == data.size()) {
      record.end = i;
      return Split::kRecord;
    }
    if (data[i] == delimiter) {
      ++i;
      continue;
    }
    if (data[i] == '\r') ++i;  // the CR of a CRLF after a quoted field
    record.end = i + 1;
    return Split::kRecord;
  }
}

std::size_t WholeRecords::Prefix(std::string_view data) {
  // Quotes are rare in most exports: outside quotes only the next '"' (found with the C library's
  // word-at-a-time search) and the last LF before it matter.
  while (scanned_ < data.size()) {
    const char* begin = data.data() + scanned_;
    const std::size_t left = data.size() - scanned_;
    const void* quote = std::memchr(begin, '"', left);
    const std::size_t span = quote ? static_cast<const char*>(quote) - begin : left;
    if (!quoted_) {
      // From the end, the last LF is most often a line away.
      for (std::size_t k = span; k > 0; --k) {
        if (begin[k - 1] == '\n') {
          whole_ = scanned_ + k;
          break;
        }
      }
    }
    scanned_ += span;
    if (!quote) break;
    quoted_ = !quoted_;
    ++scanned_;
  }
  return whole_;
}

std::string FieldValue(std::string_view field, bool quoted) {
  if (!quoted) return std::string(field);
  std::string value;
  value.reserve(field.size());
  for (std::size_t i = 1; i + 1 < field.size(); ++i) {
    value += field[i];
    if (field[i] == '"') ++i;
  }
  return value;
}

bool NeedsQuotes(std::string_view value, char delimiter) {
  return FindAny(value, 0, std::array<char, 4>{delimiter, '"', '\r', '\n'}) != value.size();
}

bool IsLoneLastField(std::string_view data, const Record& record) {
  return IsLoneLastField(data, record.end, record.fields.size());
}

bool IsLoneLastField(std::string_view data, std::size_t end, std::size_t fields) {
  return fields == 1 && (end == 0 || data[end - 1] != '\n');
}

void AppendField(std::string_view value, std::string& out, bool whole_last_record, char delimiter) {
  if (value.empty() && whole_last_record) {
    out += "\"\"";
    return;
  }
  if (!NeedsQuotes(value, delimiter)) {
    out += value;
    return;
  }
  AppendQuoted(value, out);
}

void AppendQuoted(std::string_view value, std::string& out) {
  out += '"';
  for (char c : value) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
}

}  // namespace vantrel::engine::csv
