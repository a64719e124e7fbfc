#pragma once
// RFC 4180 records as byte spans, so a record can be written back with one field changed and
// every other byte exactly as it was. Records end in CRLF or LF (a lone CR is data); a field is
// quoted when it starts with '"', and then ends at the '"' that is not doubled.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::engine::csv {

// A field as written, quotes included: bytes [begin, end) of the record's data.
struct Field {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool quoted = false;
};

struct Record {
  std::vector<Field> fields;
  // Just past the record's line end (or the end of the data for a last record without one).
  std::size_t end = 0;
  // The line ends inside quoted fields, so the next record's line number can be counted.
  std::size_t inner_line_ends = 0;
};

enum class Split {
  kRecord,     // record holds a whole record
  kEnd,        // no bytes are left
  kNeedMore,   // the record may go on past the data (only when !at_end)
  kMalformed,  // *error holds why and *error_at the offset
};

// Splits the record that starts at data[begin]. at_end says that no bytes follow data. delimiter
// separates fields (',' in RFC 4180; ';' or a tab in many exports); it is never '"', CR or LF.
Split SplitRecord(std::string_view data, std::size_t begin, bool at_end, Record& record,
                  std::string* error, std::size_t* error_at, char delimiter = ',');

// Finds where the whole records of a buffer end while the buffer grows at its end, reading each
// byte once (a long quoted field is not scanned again on every read).
class WholeRecords {
 public:
  // The length of the longest prefix of data made of whole records (up to and including the last
  // LF outside quotes). data starts at a record boundary and holds what it held on earlier calls
  // since the last Reset, with more bytes after it.
  std::size_t Prefix(std::string_view data);
  // For data that starts afresh at a record boundary.
  void Reset() { *this = WholeRecords(); }

 private:
  std::size_t scanned_ = 0;
  std::size_t whole_ = 0;
  bool quoted_ = false;
};

// A field's value: without its quotes, doubled quotes made single.
std::string FieldValue(std::string_view field, bool quoted);

// True when value as a field must be quoted: it holds the delimiter, '"', CR or LF.
bool NeedsQuotes(std::string_view value, char delimiter = ',');

// Appends value as a field, quoted only when it holds the delimiter, '"', CR or LF. Where the
// field is the whole of a last record without a line end, an empty value is written '""', since
// nothing at all would be no record.
void AppendField(std::string_view value, std::string& out, bool whole_last_record = false,
                 char delimiter = ',');

// Appends value as a quoted field, whatever it holds.
void AppendQuoted(std::string_view value, std::string& out);

// True when record is a single field with no line end after it (the end of the data).
bool IsLoneLastField(std::string_view data, const Record& record);
// The same of a record that ends at end and has fields fields, for a caller that keeps no Record.
bool IsLoneLastField(std::string_view data, std::size_t end, std::size_t fields);

}  // namespace vantrel::engine::csv
