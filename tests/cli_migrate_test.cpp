// Whole tables through the tool in one pass, on cipher texts made by clsVantrel as the DLL makes
// them: empty fields and NULL markers written back as read, several columns, several keys, what a
// failure does, and the failures file and summaries that tell a script what happened.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/utf.h"
#include "component/clsVantrel.h"
#include "engine/codec.h"
#include "platform/ansi.h"
#include "tests/cli_process.h"

namespace vantrel {
namespace {

using testing::Describe;
using testing::ProcessResult;
using testing::Vantrel;

const Text kKeyA = u"key A";
const Text kKeyB = u"key B";
const std::string kPassA = "pass:key A";
const std::string kPassB = "pass:key B";

// The base64 of a cipher text the component seals, as an export carries it.
std::string Sealed(const Text& plain, const Text& key) {
  clsVantrel vantrel;
  const Text cipher = vantrel.Encriptar(plain, key);
  return engine::EncodeBase64(platform::CodePage1252().ToBytes(cipher));
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

class MigrateFiles : public ::testing::Test, protected testing::ScratchDirectory {};

// Every way a cell can hold no value, in the middle and at the end of records, with CRLF and a
// quoted line break in another column: each is written back byte for byte, and an opened empty
// text is "" so a loader tells it from NULL.
TEST(MigrateCsv, EmptyFieldsAndNullMarkersStayAsReadAndOpenedEmptyIsQuoted) {
  const std::string header = "id,secret,note\r\n";
  const std::string input = header + "1,,\"two\r\nlines\"\r\n" + "2,\"\",x\r\n" + "3,NULL,y\r\n" +
                            "4," + Sealed(u"", kKeyA) + ",z\r\n" + "5," + Sealed(u"a,b", kKeyA) +
                            ",\r\n" + "6,\"NULL\",w\r\n";
  const ProcessResult r = Vantrel(
      {"decrypt", "--csv", "--column", "secret", "--null", "NULL", "--pass", kPassA}, input);
  // A quoted "NULL" is a text, not the marker, and no cipher text: it fails like any other (on a
  // record over two lines, counted once as a record).
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_EQ(r.out, header + "1,,\"two\r\nlines\"\r\n2,\"\",x\r\n3,NULL,y\r\n4,\"\",z\r\n" +
                       "5,\"a,b\",\r\n");
  EXPECT_NE(r.err.find("record 6, column secret, line 8: error 0x80040000: Invalid cipher buffer"),
            std::string::npos)
      << r.err;

  const ProcessResult blank = Vantrel({"decrypt", "--csv", "--column", "secret", "--null", "NULL",
                                       "--on-error", "blank", "--pass", kPassA},
                                      input);
  EXPECT_EQ(blank.exit_code, 1) << Describe(blank);
  EXPECT_NE(blank.err.find("vantrel: secret: 6 values, 2 opened, 3 empty, 1 failed\n"),
            std::string::npos)
      << blank.err;
  EXPECT_NE(blank.err.find("1 of 6 values failed"), std::string::npos) << blank.err;
}

// A quoted marker is a text: sealed, and opened again quoted, so a loader does not read it as NULL.
TEST(MigrateCsv, EncryptLeavesNullsAndSealsTheQuotedEmptyText) {
  const std::string input = "id,secret\n1,\n2,\"\"\n3,\\N\n4,plain\n5,\"\\N\"\n";
  const ProcessResult sealed =
      Vantrel({"encrypt", "--csv", "--column", "secret", "--null", "\\N", "--pass", kPassA}, input);
  ASSERT_EQ(sealed.exit_code, 0) << Describe(sealed);
  EXPECT_TRUE(sealed.out.starts_with("id,secret\n1,\n2,")) << sealed.out;
  EXPECT_NE(sealed.out.find("\n3,\\N\n4,"), std::string::npos) << sealed.out;
  EXPECT_EQ(sealed.err, "vantrel: secret: 5 values, 3 sealed, 2 empty, 0 failed\n");
  const ProcessResult opened = Vantrel(
      {"decrypt", "--csv", "--column", "secret", "--null", "\\N", "--pass", kPassA}, sealed.out);
  ASSERT_EQ(opened.exit_code, 0) << Describe(opened);
  EXPECT_EQ(opened.out, input);
}

TEST(MigrateLines, AnEmptyLineIsNoValueAndJsonSaysNull) {
  const std::string input = Sealed(u"one", kKeyA) + "\n\n" + Sealed(u"", kKeyA) + "\n";
  const ProcessResult raw = Vantrel({"decrypt", "--lines", "--pass", kPassA}, input);
  ASSERT_EQ(raw.exit_code, 0) << Describe(raw);
  EXPECT_EQ(raw.out, "one\n\n\n");
  EXPECT_EQ(raw.err, "vantrel: 3 values, 2 opened, 1 empty, 0 failed\n");
  const ProcessResult json =
      Vantrel({"decrypt", "--lines", "--plain-format", "json", "--pass", kPassA}, input);
  ASSERT_EQ(json.exit_code, 0) << Describe(json);
  EXPECT_EQ(json.out, "\"one\"\nnull\n\"\"\n");
  // And back: null stays no value, "" is sealed.
  const ProcessResult resealed = Vantrel(
      {"encrypt", "--lines", "--plain-format", "json", "--pass", kPassA, "--quiet"}, json.out);
  ASSERT_EQ(resealed.exit_code, 0) << Describe(resealed);
  const ProcessResult again = Vantrel({"decrypt", "--lines", "--pass", kPassA}, resealed.out);
  EXPECT_EQ(again.out, "one\n\n\n");
  EXPECT_EQ(again.err, "vantrel: 3 values, 2 opened, 1 empty, 0 failed\n");
}

// One table of three encrypted columns, given in every way the tool takes a list.
TEST(MigrateCsv, SeveralColumnsInOnePassHoweverTheyAreGiven) {
  const std::string input = "id,a,b,c\n1," + Sealed(u"a1", kKeyA) + "," + Sealed(u"b1", kKeyA) +
                            "," + Sealed(u"c1", kKeyA) + "\n2,," + Sealed(u"b2", kKeyA) + "," +
                            Sealed(u"c\n2", kKeyA) + "\n";
  const std::string expected = "id,a,b,c\n1,a1,b1,c1\n2,,b2,\"c\n2\"\n";
  const std::vector<std::vector<std::string>> kWays = {
      {"--column", "a,b,c"}, {"--column", "c,a", "--column", "b"}, {"--column", "4,2,3"}};
  for (const std::vector<std::string>& way : kWays) {
    SCOPED_TRACE(way[1]);
    const ProcessResult r = Vantrel(With({"decrypt", "--csv", "--pass", kPassA}, way), input);
    ASSERT_EQ(r.exit_code, 0) << Describe(r);
    EXPECT_EQ(r.out, expected);
  }
  // The summaries come in the order the columns were given.
  const ProcessResult r = Vantrel({"decrypt", "--csv", "--column", "c,a", "--pass", kPassA}, input);
  EXPECT_EQ(r.err,
            "vantrel: c: 2 values, 2 opened, 0 empty, 0 failed\n"
            "vantrel: a: 2 values, 1 opened, 1 empty, 0 failed\n");
}

// Exports separated by ';' or a tab: a ',' is then plain data, and an opened text that holds the
// delimiter is quoted.
TEST(MigrateCsv, DelimiterSeparatesFieldsAndQuotesWhereNeeded) {
  for (const auto& [option, c] : {std::pair<std::string, char>{";", ';'}, {"\\t", '\t'}}) {
    SCOPED_TRACE(option);
    const std::string d(1, c);
    const std::string input =
        "id" + d + "secret" + d + "note\n1,5" + d +
        Sealed(u"has " + Text(1, static_cast<char16_t>(c)) + u" in it", kKeyA) + d + "a,b\n";
    const ProcessResult r = Vantrel({"decrypt", "--csv", "--delimiter", option, "--column",
                                     "secret", "--pass", kPassA, "--quiet"},
                                    input);
    ASSERT_EQ(r.exit_code, 0) << Describe(r);
    EXPECT_EQ(r.out,
              "id" + d + "secret" + d + "note\n1,5" + d + "\"has " + d + " in it\"" + d + "a,b\n");
  }
  const ProcessResult quote =
      Vantrel({"decrypt", "--csv", "--delimiter", "\"", "--column", "1", "--pass", kPassA}, "");
  EXPECT_EQ(quote.exit_code, 2);
  EXPECT_NE(quote.err.find("--delimiter needs one ASCII character"), std::string::npos)
      << quote.err;
}

std::string Utf16Le(const std::string& utf8) {
  std::string bytes;
  const Text text = FromUtf8(utf8).value();
  for (char16_t u : text) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

// A cipher text whose bytes include those that only Windows maps in 1252 (0x81, 0x8D, 0x8F,
// 0x90, 0x9D), sealed again until one does; and the same as an ANSI export writes its
// characters: its bytes, quoted as CSV quotes them.
std::string AnsiCipherField(const Text& plain) {
  const std::string special = "\x81\x8D\x8F\x90\x9D";
  for (;;) {
    clsVantrel vantrel;
    const ByteBuffer bytes = platform::CodePage1252().ToBytes(vantrel.Encriptar(plain, kKeyA));
    const std::string raw(bytes.begin(), bytes.end());
    if (raw.find_first_of(special) == std::string::npos) continue;
    std::string field = "\"";
    for (char c : raw) field += c == '"' ? std::string("\"\"") : std::string(1, c);
    return field + "\"";
  }
}

TEST_F(MigrateFiles, ExportsInUtf16AndAnsiComeOutAsUtf8) {
  const std::string table = "id,secret,note\r\n1," + Sealed(u"h\u00e9llo", kKeyA) +
                            ",\"caf\u00e9\r\nbar\"\r\n2,,\U0001F600\r\n";
  const std::string opened =
      "id,secret,note\r\n1,h\u00e9llo,\"caf\u00e9\r\nbar\"\r\n2,,\U0001F600\r\n";
  struct Case {
    const char* name;
    std::string input;
    std::string out;
  };
  const Case kCases[] = {
      {"utf-16le with its mark", "\xFF\xFE" + Utf16Le(table), "\xEF\xBB\xBF" + opened},
      {"utf-16le without", Utf16Le(table), opened},
      {"utf-8 with its mark", "\xEF\xBB\xBF" + table, "\xEF\xBB\xBF" + opened},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string encoding = std::string(c.name).starts_with("utf-16le") ? "utf-16le" : "utf-8";
    Write("in.csv", c.input);
    const ProcessResult r =
        Vantrel({"decrypt", "--csv", "--column", "secret", "--input-encoding", encoding, "--pass",
                 kPassA, "--quiet", "--in", Path("in.csv")});
    ASSERT_EQ(r.exit_code, 0) << Describe(r);
    EXPECT_EQ(r.out, c.out);
  }

  // Access's default: 1252 bytes, the cipher texts' characters as their bytes.
  const std::string ansi = "id,secret,note\r\n1," + AnsiCipherField(u"a\u00f1o") + ",caf\xE9\r\n";
  Write("ansi.csv", ansi);
  const ProcessResult r =
      Vantrel({"decrypt", "--csv", "--column", "secret", "--format", "text", "--input-encoding",
               "ansi", "--pass", kPassA, "--quiet", "--in", Path("ansi.csv")});
  ASSERT_EQ(r.exit_code, 0) << Describe(r);
  EXPECT_EQ(r.out, "id,secret,note\r\n1,a\u00f1o,caf\u00e9\r\n");

  // An odd byte at the end is no UTF-16LE: refused, and --out left as it was.
  Write("odd.csv", Utf16Le(table) + "x");
  Write("out.csv", "kept");
  const ProcessResult odd =
      Vantrel({"decrypt", "--csv", "--column", "secret", "--input-encoding", "utf-16le", "--pass",
               kPassA, "--in", Path("odd.csv"), "--out", Path("out.csv")});
  EXPECT_NE(odd.exit_code, 0);
  EXPECT_NE(odd.err.find("not valid UTF-16LE: an odd byte at the end"), std::string::npos)
      << odd.err;
  EXPECT_EQ(Read("out.csv"), "kept");
}

// A column under two keys: one pass with both, in either order, or two passes chained by keep.
TEST_F(MigrateFiles, MixedKeysOpenInOnePassOrInChainedPasses) {
  const std::string input = "id,secret\n1," + Sealed(u"under A", kKeyA) + "\n2," +
                            Sealed(u"under B", kKeyB) + "\n3,\n4," + Sealed(u"A again", kKeyA) +
                            "\n";
  const std::string expected = "id,secret\n1,under A\n2,under B\n3,\n4,A again\n";
  struct Case {
    std::vector<std::string> passes;
    const char* summary;
  };
  const Case kCases[] = {
      {{"--pass", kPassA, "--pass", kPassB},
       "vantrel: secret: 4 values, 3 opened (key 1: 2, key 2: 1), 1 empty, 0 failed\n"},
      {{"--pass", kPassB, "--pass", kPassA},
       "vantrel: secret: 4 values, 3 opened (key 1: 1, key 2: 2), 1 empty, 0 failed\n"},
      {{"--pass", kPassB, "--pass", kPassA, "--strict-keys"},
       "vantrel: secret: 4 values, 3 opened (key 1: 1, key 2: 2), 1 empty, 0 failed\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.summary);
    for (const char* jobs : {"1", "3"}) {
      const ProcessResult r = Vantrel(
          With({"decrypt", "--csv", "--column", "secret", "--jobs", jobs}, c.passes), input);
      ASSERT_EQ(r.exit_code, 0) << Describe(r);
      EXPECT_EQ(r.out, expected);
      EXPECT_EQ(r.err, c.summary);
    }
  }

  Write("in.csv", input);
  const ProcessResult first =
      Vantrel({"decrypt", "--csv", "--column", "secret", "--on-error", "keep", "--pass", kPassA,
               "--in", Path("in.csv"), "--out", Path("pass1.csv"), "--failures", Path("f.csv")});
  EXPECT_EQ(first.exit_code, 1) << Describe(first);
  EXPECT_EQ(Read("pass1.csv"),
            "id,secret\n1,under A\n2," + Sealed(u"", kKeyB).substr(0, 0) +
                input.substr(input.find("\n2,") + 3, input.find("\n3,") - input.find("\n2,") - 3) +
                "\n3,\n4,A again\n");
  const ProcessResult second =
      Vantrel({"decrypt", "--csv", "--column", "secret", "--on-error", "keep", "--pass", kPassB,
               "--in", Path("pass1.csv"), "--quiet"});
  // The plain texts opened by the first pass are no cipher texts: kept as they are.
  EXPECT_EQ(second.exit_code, 1) << Describe(second);
  EXPECT_EQ(second.out, expected);
}

// The same key twice is the surest way to a value that opens under two keys.
TEST(MigrateCsv, StrictKeysFailAValueThatOpensUnderTwo) {
  const std::string input = "id,secret\n1," + Sealed(u"x", kKeyA) + "\n";
  const ProcessResult r = Vantrel({"decrypt", "--csv", "--column", "secret", "--strict-keys",
                                   "--pass", kPassB, "--pass", kPassA, "--pass", kPassA},
                                  input);
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_NE(r.err.find("record 1, column secret, line 2: the cipher text opens under key 2 and "
                       "key 3"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("key A"), std::string::npos) << "a key text was shown";
  const ProcessResult loose = Vantrel(
      {"decrypt", "--csv", "--column", "secret", "--pass", kPassA, "--pass", kPassA}, input);
  EXPECT_EQ(loose.exit_code, 0) << Describe(loose);
  EXPECT_EQ(loose.out, "id,secret\n1,x\n");
}

TEST_F(MigrateFiles, OnErrorStopBlankOrKeep) {
  const std::string wrong = Sealed(u"other", kKeyB);
  const std::string input = "id,secret\n1," + Sealed(u"ok", kKeyA) + "\n2," + wrong + "\n3," +
                            Sealed(u"ok3", kKeyA) + "\n";
  struct Case {
    const char* on_error;
    std::string out;  // of --out; "kept" when it was left as it was
  };
  const Case kCases[] = {
      {"stop", "kept"},
      {"blank", "id,secret\n1,ok\n2,\n3,ok3\n"},
      {"keep", "id,secret\n1,ok\n2," + wrong + "\n3,ok3\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.on_error);
    Write("in.csv", input);
    Write("out.csv", "kept");
    const ProcessResult r =
        Vantrel({"decrypt", "--csv", "--column", "secret", "--on-error", c.on_error, "--pass",
                 kPassA, "--in", Path("in.csv"), "--out", Path("out.csv")});
    EXPECT_EQ(r.exit_code, 1) << Describe(r);
    EXPECT_EQ(Read("out.csv"), c.out);
    EXPECT_NE(r.err.find("record 2, column secret, line 3: error 0x80040000: Incorrect size "
                         "descriptor"),
              std::string::npos)
        << r.err;
    if (std::string(c.on_error) == "stop") {
      EXPECT_NE(r.err.find("stopped at record 2, line 3"), std::string::npos) << r.err;
    }
  }
}

// The failures file names each failure by record (a record over two lines counted once), first
// line, column and id; standard error then has only the summary and the count.
TEST_F(MigrateFiles, FailuresFileNamesRecordLineColumnAndId) {
  Write("in.csv", "\"key\",a,b\n\"k\n1\",notbase64!," + Sealed(u"b1", kKeyA) + "\nk2," +
                      Sealed(u"a2", kKeyB) + ",\nk3\n");
  const ProcessResult r =
      Vantrel({"decrypt", "--csv", "--column", "a,b", "--id-column", "key", "--on-error", "blank",
               "--pass", kPassA, "--in", Path("in.csv"), "--failures", Path("failures.csv")});
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_EQ(r.out, "\"key\",a,b\n\"k\n1\",,b1\nk2,,\nk3\n");
  EXPECT_EQ(Read("failures.csv"),
            "record,line,column,id,number,description\n"
            "1,2,a,\"k\n1\",0x80070057,the cipher text is not valid base64: unexpected '!' at "
            "byte offset 9 (counting from 0)\n"
            "2,4,a,k2,0x80040000,error 0x80040000: Incorrect size descriptor in Skipjack "
            "decryption\n"
            "3,5,a,k3,0x80070057,\"the record has 1 field, so no column 2\"\n"
            "3,5,b,k3,0x80070057,\"the record has 1 field, so no column 3\"\n");
  EXPECT_EQ(r.err.find("record 1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("vantrel: a: 3 values, 0 opened, 0 empty, 3 failed\n"
                       "vantrel: b: 3 values, 1 opened, 1 empty, 1 failed\n"),
            std::string::npos)
      << r.err;

  // Without a header the column is its number.
  Write("bare.csv", "x,notbase64!\n");
  const ProcessResult bare =
      Vantrel({"decrypt", "--csv", "--no-header", "--column", "2", "--pass", kPassA, "--in",
               Path("bare.csv"), "--failures", Path("bare-failures.csv")});
  EXPECT_EQ(bare.exit_code, 1) << Describe(bare);
  EXPECT_TRUE(Read("bare-failures.csv")
                  .ends_with("\n1,1,2,,0x80070057,the cipher text is not "
                             "valid base64: unexpected '!' at byte offset "
                             "9 (counting from 0)\n"))
      << Read("bare-failures.csv");
}

// Rekeying in every cipher form, through bytes and through texts (--format text): what
// comes out opens under the new key alone, empties stay, and a value under neither key is kept.
TEST(MigrateRekey, ResealsEveryFormUnderTheNewKey) {
  struct Case {
    const char* name;
    std::vector<std::string> forms;  // the batch mode and the cipher form, both commands
  };
  const Case kCases[] = {
      {"csv base64", {"--csv", "--column", "s"}},
      {"csv text", {"--csv", "--column", "s", "--format", "text"}},
      {"lines hex", {"--lines", "--format", "hex"}},
      {"lines json", {"--lines", "--format", "json"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool csv = c.forms[0] == "--csv";
    // The plain values, each sealed under A or B by the tool's own encrypt (both forms are
    // checked against the component above), with one empty value.
    const std::string plain = csv ? "s\nfirst\n\n\"second, with comma\"\n" : "first\nsecond\n";
    const ProcessResult under_a =
        Vantrel(With({"encrypt", "--pass", kPassA, "--quiet"}, c.forms), plain);
    ASSERT_EQ(under_a.exit_code, 0) << Describe(under_a);
    const ProcessResult rekeyed = Vantrel(
        With({"rekey", "--pass", kPassB, "--pass", kPassA, "--new-pass", "pass:new"}, c.forms),
        under_a.out);
    ASSERT_EQ(rekeyed.exit_code, 0) << Describe(rekeyed);
    EXPECT_NE(rekeyed.out, under_a.out);
    EXPECT_NE(rekeyed.err.find(csv ? "3 values, 2 rekeyed (key 1: 0, key 2: 2), 1 empty, 0 failed"
                                   : "2 values, 2 rekeyed (key 1: 0, key 2: 2), 0 empty"),
              std::string::npos)
        << rekeyed.err;
    const ProcessResult opened =
        Vantrel(With({"decrypt", "--pass", "pass:new", "--quiet"}, c.forms), rekeyed.out);
    ASSERT_EQ(opened.exit_code, 0) << Describe(opened);
    EXPECT_EQ(opened.out, plain);
    const ProcessResult old =
        Vantrel(With({"decrypt", "--pass", kPassA, "--quiet"}, c.forms), rekeyed.out);
    EXPECT_EQ(old.exit_code, 1) << Describe(old);
  }

  const std::string stray = Sealed(u"under B", kKeyB);
  const ProcessResult kept = Vantrel({"rekey", "--lines", "--pass", kPassA, "--new-pass",
                                      "pass:new", "--on-error", "keep", "--quiet"},
                                     Sealed(u"under A", kKeyA) + "\n" + stray + "\n");
  EXPECT_EQ(kept.exit_code, 1) << Describe(kept);
  EXPECT_TRUE(kept.out.ends_with("\n" + stray + "\n")) << kept.out;

  const ProcessResult no_new = Vantrel({"rekey", "--lines", "--pass", kPassA}, "");
  EXPECT_EQ(no_new.exit_code, 2);
  EXPECT_NE(no_new.err.find("rekey needs --new-pass"), std::string::npos) << no_new.err;
}

}  // namespace
}  // namespace vantrel
