// The pieces of batch mode on their own: JSON strings, CSV records as byte spans, the rule of
// several keys, plain bytes as UTF-8, the progress line.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/progress_line.h"
#include "common/utf.h"
#include "engine/csv.h"
#include "engine/json_string.h"
#include "engine/many_keys.h"
#include "engine/value_forms.h"
#include "platform/ansi.h"

namespace vantrel::cli {
namespace {

using namespace vantrel::engine;

// ---- JSON strings ---------------------------------------------------------------------------

struct JsonCase {
  const char* name;
  Text text;
  std::string json;
};

// Each row is checked in both directions, so json must be the exact form the encoder writes, not
// just one it could read. The explicit length 3 keeps a trailing NUL in the text, which a plain
// literal would lose. A surrogate without its partner has no UTF-8 form and is written as an
// escape, while a full pair becomes one four-byte sequence.
const JsonCase kJsonCases[] = {
    {"empty", u"", "\"\""},
    {"plain", u"abc", "\"abc\""},
    {"quote_and_backslash", u"a\"b\\c", "\"a\\\"b\\\\c\""},
    {"short_escapes", u"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
    {"other_controls", Text(u"\x01\x1f\0", 3), "\"\\u0001\\u001f\\u0000\""},
    {"latin_and_euro", u"\u00f1\u20ac\u00ff", "\"\xC3\xB1\xE2\x82\xAC\xC3\xBF\""},
    {"surrogate_pair", u"\U0001F600", "\"\xF0\x9F\x98\x80\""},
    {"lone_surrogates", Text(u"\xD800x\xDC00", 3), "\"\\ud800x\\udc00\""},
    {"slash_and_del_as_is", u"/\x7f", "\"/\x7f\""},
};

TEST(JsonString, EncodesAndDecodesBack) {
  for (const JsonCase& c : kJsonCases) {
    SCOPED_TRACE(c.name);
    // Text already in out shows that the encoder appends; one that assigned or cleared would lose
    // the prefix.
    std::string out = "prefix";
    AppendJsonString(c.text, out);
    EXPECT_EQ(out, "prefix" + c.json);
    DecodeFailure failure;
    const std::optional<Text> back = DecodeJsonString(c.json, &failure);
    ASSERT_TRUE(back) << failure.reason;
    EXPECT_EQ(*back, c.text);
  }
}

TEST(JsonString, DecodesEveryEscapeAndSurroundingWhiteSpace) {
  // Forms the encoder does not produce, so the round trip above cannot reach them: an escaped
  // slash, upper-case hex digits and a surrogate pair written as two escapes, which must join into
  // the single character U+1F600. The null failure pointer shows that a caller may decline the
  // details.
  const std::optional<Text> text =
      DecodeJsonString(" \t\"\\/\\u00E9\\uD83D\\uDE00\\\"\"\r\n", nullptr);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, u"/\u00e9\U0001F600\"");
}

TEST(JsonString, RefusesWhatIsNotOneStringNamingTheOffset) {
  struct Bad {
    std::string json;
    std::size_t offset;
    const char* reason;
  };
  const Bad kBad[] = {
      {"", 0, "must start"},
      {"abc", 0, "must start"},
      {"\"abc", 4, "no closing"},
      {"\"ab\\", 3, "no closing"},
      {"\"a\\x\"", 2, "unknown escape"},
      {"\"\\u12\"", 1, "four hex digits"},
      {"\"\\u12g4\"", 1, "four hex digits"},
      {"\"a\tb\"", 2, "control character"},
      {"\"a\xC3(\"", 3, "invalid UTF-8"},
      {"\"a\" x", 4, "follows"},
      {"\"a\"\"b\"", 3, "follows"},
  };
  for (const Bad& b : kBad) {
    SCOPED_TRACE(b.json);
    DecodeFailure failure;
    EXPECT_FALSE(DecodeJsonString(b.json, &failure));
    EXPECT_EQ(failure.offset, b.offset);
    EXPECT_NE(failure.reason.find(b.reason), std::string::npos) << failure.reason;
  }
}

// ---- CSV ------------------------------------------------------------------------------------

std::vector<std::string> Values(std::string_view data, const csv::Record& record) {
  std::vector<std::string> values;
  for (const csv::Field& f : record.fields) {
    // A quoted field's span includes its enclosing quotes; FieldValue strips them and halves
    // doubled quotes, which is why it must be told whether the field was quoted.
    values.push_back(csv::FieldValue(data.substr(f.begin, f.end - f.begin), f.quoted));
  }
  return values;
}

TEST(Csv, SplitsRecordsIntoFieldSpans) {
  struct Case {
    std::string data;
    std::vector<std::string> values;
    std::size_t end;
    std::size_t inner_line_ends;
  };
  // The end is the offset just after the record's line end, where the next split starts: 6 for
  // a,b,c and its LF, 5 for a,b and its CRLF. In the third row the CRLF inside quotes counts as
  // one inner line end, and the 16 bytes run through the closing CRLF. A bare line end is still a
  // record of one empty field, and a CR without LF in an unquoted field is content.
  const Case kCases[] = {
      {"a,b,c\nnext", {"a", "b", "c"}, 6, 0},
      {"a,b\r\nnext", {"a", "b"}, 5, 0},
      {"a,\"b,\"\"c\"\"\r\nd\"\r\n", {"a", "b,\"c\"\r\nd"}, 16, 1},
      {",,\n", {"", "", ""}, 3, 0},
      {"\n", {""}, 1, 0},
      {"\"\"\n", {""}, 3, 0},
      {"last,without", {"last", "without"}, 12, 0},
      {"lone\rcr,x\n", {"lone\rcr", "x"}, 10, 0},
      {"\"q\"", {"q"}, 3, 0},
      {" spaced , kept \n", {" spaced ", " kept "}, 16, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.data);
    csv::Record record;
    ASSERT_EQ(csv::SplitRecord(c.data, 0, true, record, nullptr, nullptr), csv::Split::kRecord);
    EXPECT_EQ(Values(c.data, record), c.values);
    EXPECT_EQ(record.end, c.end);
    EXPECT_EQ(record.inner_line_ends, c.inner_line_ends);
  }
  csv::Record record;
  // Starting at the very end of final data yields no record, so a file's last LF does not add an
  // empty one.
  EXPECT_EQ(csv::SplitRecord("a\n", 2, true, record, nullptr, nullptr), csv::Split::kEnd);
}

// Long fields are searched many bytes at a step: a field's end, a stray quote and a byte that
// needs quoting are found wherever they fall in a step, at its edges too.
TEST(Csv, FindsWhatEndsALongFieldAtEveryOffset) {
  for (std::size_t at = 0; at < 40; ++at) {
    SCOPED_TRACE("at " + std::to_string(at));
    const std::string before(at, 'x'), after(37, 'y');
    csv::Record record;
    const std::string two = before + ";" + after + "\n";
    ASSERT_EQ(csv::SplitRecord(two, 0, true, record, nullptr, nullptr, ';'), csv::Split::kRecord);
    EXPECT_EQ(Values(two, record), (std::vector<std::string>{before, after}));
    // With a semicolon as separator the comma is ordinary content, and the whole line stays one
    // field.
    const std::string one = before + "," + after + "\r\n";
    ASSERT_EQ(csv::SplitRecord(one, 0, true, record, nullptr, nullptr, ';'), csv::Split::kRecord);
    EXPECT_EQ(Values(one, record), (std::vector<std::string>{before + "," + after}));
    EXPECT_EQ(record.end, one.size());
    // At 0 the quote opens a field that never closes instead of standing inside an unquoted one.
    // The expected offset still holds, because an unclosed field is reported at its opening quote.
    const std::string stray = before + "\"" + after + "\n";
    std::size_t error_at = 0;
    EXPECT_EQ(csv::SplitRecord(stray, 0, true, record, nullptr, &error_at), csv::Split::kMalformed);
    EXPECT_EQ(error_at, at);
    for (const char c : {',', '"', '\r', '\n'}) {
      EXPECT_TRUE(csv::NeedsQuotes(before + c + after)) << int(c);
    }
    // Only the separator in force calls for quotes: a semicolon passes under the default comma and
    // needs them once it is the separator itself.
    EXPECT_FALSE(csv::NeedsQuotes(before + ";" + after));
    EXPECT_TRUE(csv::NeedsQuotes(before + ";" + after, ';'));
  }
}

TEST(Csv, AskForMoreWhereTheRecordMayGoOn) {
  // The third argument false says that more data may follow. A closing quote at the end could be
  // the first half of a doubled one, and a CR after it may still get its LF, so neither can be
  // decided yet. With true, "a,b" would be a whole record and the CR case malformed.
  for (const std::string data : {"a,b", "\"open,", "\"q\"", "\"q\"\r", "\"q\"\"", "a,\"b\"\"c"}) {
    SCOPED_TRACE(data);
    csv::Record record;
    EXPECT_EQ(csv::SplitRecord(data, 0, false, record, nullptr, nullptr), csv::Split::kNeedMore);
  }
}

TEST(Csv, RefusesMalformedRecordsNamingTheOffset) {
  struct Bad {
    std::string data;
    std::size_t at;
    const char* why;
  };
  const Bad kBad[] = {
      {"a,\"open\n", 2, "no closing"},
      {"a\"b,c\n", 1, "not quoted"},
      {"\"q\"x,c\n", 3, "goes on"},
      {"\"q\"\r", 3, "goes on"},
  };
  for (const Bad& b : kBad) {
    SCOPED_TRACE(b.data);
    csv::Record record;
    std::string why;
    // A start value that no row expects, so an offset left unwritten fails the comparison.
    std::size_t at = 99;
    EXPECT_EQ(csv::SplitRecord(b.data, 0, true, record, &why, &at), csv::Split::kMalformed);
    EXPECT_EQ(at, b.at);
    EXPECT_NE(why.find(b.why), std::string::npos) << why;
  }
}

TEST(Csv, WholeRecordsEndAtTheLastLineEndOutsideQuotes) {
  // The result is a length that can be cut off and split without breaking a record. In the fourth
  // row the LF at 4 lies inside an open quote, so only the first 2 bytes count. In the last row
  // the doubled quote leaves the field open, the LF at 8 is skipped and the one at 11 gives 12.
  const std::pair<std::string, std::size_t> kCases[] = {
      {"", 0}, {"a,b", 0}, {"a\nb\nc", 4}, {"a\n\"b\nc", 2}, {"a\n\"b\nc\"\"\nd\"\n", 12}};
  for (const auto& [data, whole] : kCases) {
    csv::WholeRecords records;
    EXPECT_EQ(records.Prefix(data), whole) << data;
  }
  // Growing data is read on from where the last call stopped, inside a quoted field too.
  csv::WholeRecords records;
  std::string data = "a\n\"b\n";
  EXPECT_EQ(records.Prefix(data), 2u);
  // The caller passes the whole grown text again, and the result counts from its beginning: the
  // quote at 6 closes the field and the LF at 7 makes 8.
  data += "c\"\nd";
  EXPECT_EQ(records.Prefix(data), 8u);
  // The object remembers its position and whether a quote is open, so it must be reset before it
  // is given unrelated data.
  records.Reset();
  EXPECT_EQ(records.Prefix("\"x\n"), 0u);
}

TEST(Csv, QuotesAFieldOnlyWhereItNeedsIt) {
  const std::pair<std::string, std::string> kCases[] = {
      {"", ""},
      {"plain", "plain"},
      {" spaced ", " spaced "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"a\nb", "\"a\nb\""},
      {"a\rb", "\"a\rb\""},
  };
  for (const auto& [value, field] : kCases) {
    std::string out;
    csv::AppendField(value, out);
    EXPECT_EQ(out, field);
    // The emptiness check comes first because an empty value is written as no bytes at all,
    // leaving no first character to look at.
    EXPECT_EQ(csv::FieldValue(out, !out.empty() && out[0] == '"'), value);
  }
  // An empty last record of one field stays a record.
  std::string out;
  // Without the flag the record would be zero bytes long, and a reader at the end of the data
  // would see no record there. The pair of quotes keeps it visible.
  csv::AppendField("", out, true);
  EXPECT_EQ(out, "\"\"");
  csv::Record record;
  csv::SplitRecord("a\n\"x\"", 2, true, record, nullptr, nullptr);
  // The record qualifies as one field that runs to the end of the data; the LF in the second text
  // is enough to disqualify it.
  EXPECT_TRUE(csv::IsLoneLastField("a\n\"x\"", record));
  csv::SplitRecord("\"x\"\n", 0, true, record, nullptr, nullptr);
  EXPECT_FALSE(csv::IsLoneLastField("\"x\"\n", record));
}

// ---- Plain bytes as UTF-8 -------------------------------------------------------------------

// Runs of ASCII are taken many bytes at a step: a byte that is not ASCII, and a CR or LF, are
// found wherever they fall in one.
TEST(PlainBytes, AsUtf8WhereverTheFirstOtherByteFalls) {
  const platform::AnsiCodePage& page = platform::CodePage1252();
  const ByteToUtf8 table(page);
  for (std::size_t at = 0; at < 40; ++at) {
    for (const std::uint8_t odd :
         {std::uint8_t{0xE9}, std::uint8_t{0x80}, std::uint8_t{'\r'}, std::uint8_t{'\n'}}) {
      SCOPED_TRACE("byte " + std::to_string(odd) + " at " + std::to_string(at));
      std::vector<std::uint8_t> bytes(at, 'a');
      bytes.push_back(odd);
      // The plain bytes after the odd one show that conversion carries on correctly once a run has
      // been broken.
      bytes.insert(bytes.end(), 20, 'b');
      std::string out = "kept";
      const bool line_end = AppendBytesAsUtf8(table, bytes, out);
      // The expectation takes the longer way, through the page's own UTF-16 text, so the table is
      // checked against an independent result. The output can grow: in code page 1252 the byte
      // 0x80 is the euro sign, three bytes in UTF-8.
      EXPECT_EQ(out, "kept" + ToUtf8(page.ToText(bytes)));
      EXPECT_EQ(line_end, odd == '\r' || odd == '\n');
    }
  }
}

// ---- Several keys ---------------------------------------------------------------------------

// Values that each open under a fixed set of key positions (bit k: key k), noting every try and
// which try each value kept.
class ScriptedTrials : public KeyTrials {
 public:
  explicit ScriptedTrials(std::vector<unsigned> opens_under)
      : opens_under_(std::move(opens_under)),
        tries_(opens_under_.size()),
        kept_(opens_under_.size(), "nothing") {}

  // The span tried lists the indexes of the values still in play, and opened runs parallel to it:
  // position j answers for value tried[j], not for value j.
  void Try(std::size_t key, std::span<const std::size_t> tried,
           std::vector<bool>& opened) override {
    key_ = key;
    // Copied because Keep names a value by its position in the latest Try, and needs this list and
    // key_ to find out which value and key are meant.
    tried_.assign(tried.begin(), tried.end());
    for (std::size_t j = 0; j < tried.size(); ++j) {
      tries_[tried[j]] += std::to_string(key);
      opened[j] = (opens_under_[tried[j]] >> key) & 1;
    }
  }

  void Keep(std::size_t j) override {
    const std::size_t i = tried_[j];
    // A later Keep replaces an earlier one, so the test sees just the final choice.
    kept_[i] = ((opens_under_[i] >> key_) & 1 ? "text " : "error ") + std::to_string(key_);
  }

  std::vector<unsigned> opens_under_;
  std::vector<std::string> tries_;
  std::vector<std::string> kept_;
  std::size_t key_ = 0;
  std::vector<std::size_t> tried_;
};

TEST(SeveralKeys, FirstKeyThatOpensWinsAndStrictFindsTheSecond) {
  struct Case {
    unsigned opens_under;
    KeysOpened loose, strict;
    const char* loose_tries;
    const char* strict_tries;
    const char* kept;  // the same either way
  };
  // Bit 0 is the first key, and -1 means no key. For 0b011 the loose run stops after key 0, while
  // the strict run goes on to key 1, finds the second opening and leaves key 2 untried. Strict
  // trying does not change what is kept: the first key's text stays. When no key opens the value,
  // the error of the last key tried remains.
  const Case kCases[] = {
      {0b001, {0, -1}, {0, -1}, "0", "012", "text 0"},
      {0b010, {1, -1}, {1, -1}, "01", "012", "text 1"},
      {0b100, {2, -1}, {2, -1}, "012", "012", "text 2"},
      {0b000, {-1, -1}, {-1, -1}, "012", "012", "error 2"},
      {0b011, {0, -1}, {0, 1}, "0", "01", "text 0"},
      {0b110, {1, -1}, {1, 2}, "01", "012", "text 1"},
      {0b101, {0, -1}, {0, 2}, "0", "012", "text 0"},
  };
  std::vector<unsigned> opens_under;
  for (const Case& c : kCases) opens_under.push_back(c.opens_under);
  for (const bool strict : {false, true}) {
    ScriptedTrials trials(opens_under);
    const std::vector<KeysOpened> opened = TryUnderKeys(trials, opens_under.size(), 3, strict);
    ASSERT_EQ(opened.size(), opens_under.size());
    for (std::size_t i = 0; i < opens_under.size(); ++i) {
      const Case& c = kCases[i];
      SCOPED_TRACE("opens under " + std::to_string(c.opens_under) + (strict ? ", strict" : ""));
      const KeysOpened& want = strict ? c.strict : c.loose;
      EXPECT_EQ(opened[i].first, want.first);
      EXPECT_EQ(opened[i].second, want.second);
      // A value that a second key opens as well is ambiguous and does not count as opened, even
      // though first is set.
      EXPECT_EQ(opened[i].Opened(), want.first >= 0 && want.second < 0);
      EXPECT_EQ(trials.tries_[i], strict ? c.strict_tries : c.loose_tries);
      EXPECT_EQ(trials.kept_[i], c.kept);
    }
  }
  ScriptedTrials none({});
  EXPECT_TRUE(TryUnderKeys(none, 0, 2, true).empty());
}

// ---- ProgressLine ---------------------------------------------------------------------------

TEST(ProgressLine, AppearsAfterASecondRedrawsInPlaceAndClears) {
  using namespace std::chrono_literals;
  std::string terminal;
  // Times are passed in rather than read from the clock, so the test needs no sleeping and its
  // rates are exact.
  const auto start = ProgressLine::Clock::time_point{};
  ProgressLine progress([&](std::string_view s) { terminal += s; }, 1000, start);
  progress.Update(500, 100, start + 900ms);
  EXPECT_EQ(terminal, "");
  // 1,500,000 values in 1.5 s make 1,000,000 a second. 250 of the 1000 units of size took 1.5 s,
  // so the other 750 need 4.5 s, shown as 0:05.
  progress.Update(1'500'000, 250, start + 1500ms);
  EXPECT_EQ(terminal, "\rvantrel: 1,500,000 values, 1,000,000 values/s, 0:05 left");
  terminal.clear();
  progress.Update(1'600'000, 300, start + 1600ms);  // too soon to redraw
  EXPECT_EQ(terminal, "");
  progress.Update(1'500'002, 1000, start + 2000ms);
  // The shorter line is padded over the longer one.
  EXPECT_EQ(terminal, "\rvantrel: 1,500,002 values, 750,001 values/s, 0:00 left  ");
  terminal.clear();
  progress.Clear();
  // The last line is 54 characters wide without its two padding spaces, which had already blanked
  // the rest of the longer line.
  EXPECT_EQ(terminal, "\r" + std::string(54, ' ') + "\r");
  terminal.clear();
  // Nothing is on the screen any more, so a repeated call must write nothing.
  progress.Clear();
  EXPECT_EQ(terminal, "");
}

TEST(ProgressLine, NoTimeLeftWithoutASizeAndNothingWithoutATerminal) {
  using namespace std::chrono_literals;
  std::string terminal;
  const auto start = ProgressLine::Clock::time_point{};
  ProgressLine unsized([&](std::string_view s) { terminal += s; }, std::nullopt, start);
  // One value in 2 s is half a value a second and shows as 0; the count takes the singular.
  unsized.Update(1, 10, start + 2s);
  EXPECT_EQ(terminal, "\rvantrel: 1 value, 0 values/s");
  // A null writer makes both calls do nothing, so callers need no check of their own.
  ProgressLine silent(nullptr, 1000, start);
  silent.Update(5, 10, start + 5s);
  silent.Clear();
  EXPECT_EQ(ProgressLine::Line(7200, 3600, 3725),
            "vantrel: 7,200 values, 2 values/s, 1:02:05 left");
  // Both rates come from the same 4 s: 1,200,000 records give 300,000 a second and 2,400,000
  // values give 600,000.
  EXPECT_EQ(ProgressLine::CsvLine("a, b", 1'200'000, 2'400'000, 4, 3),
            "vantrel: a, b: 1,200,000 records, 300,000 records/s, 600,000 values/s, 0:03 left");
}

TEST(ProgressLine, IntoALogWholeLinesAtTheirIntervalNeverErased) {
  using namespace std::chrono_literals;
  std::string log;
  const auto start = ProgressLine::Clock::time_point{};
  // In a log the interval also delays the first line, so nothing is written at 9 s. The rates
  // cover the whole run, not the time since the last line: 200 in 10 s and 400 in 20 s both give
  // 20.
  ProgressLine progress([&](std::string_view s) { log += s; }, std::nullopt, start,
                        ProgressLine::IntoLog(10));
  progress.Update(100, 10, start + 9s);
  EXPECT_EQ(log, "");
  progress.Update(200, 10, start + 10s);
  progress.Update(300, 10, start + 15s);  // within the interval of the last line
  progress.Update(400, 10, start + 20s);
  progress.Clear();
  EXPECT_EQ(log, "vantrel: 200 values, 20 values/s\nvantrel: 400 values, 20 values/s\n");
  // Asked for on a terminal, the line comes when asked and is still redrawn in place.
  const ProgressLine::Timing now = ProgressLine::OnTerminal(0);
  EXPECT_EQ(now.first.count(), 0);
  EXPECT_EQ(now.every.count(), 0);
  EXPECT_FALSE(now.log);
  // Asking for 30 does not slow the redraws to that pace; they stay a quarter of a second apart.
  EXPECT_EQ(ProgressLine::OnTerminal(30).every.count(), 0.25);
}

}  // namespace
}  // namespace vantrel::cli
