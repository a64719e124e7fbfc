// Batch mode of the vantrel tool, run as a real process: one output line per input line in input
// order under any number of threads, the cipher and plain forms, failures by line with and
// without --keep-going, --out left alone, CSV files changed in one column only, the progress line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/raised_error.h"
#include "common/utf.h"
#include "component/clsVantrel.h"
#include "engine/codec.h"
#include "platform/code_pages.h"
#include "tests/cli_process.h"
#include "tests/sanitizer.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::Describe;
using testing::ProcessResult;
using testing::Vantrel;

const std::string kKey = "pass:batch key";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t lf; (lf = text.find('\n', begin)) != std::string::npos; begin = lf + 1) {
    lines.push_back(text.substr(begin, lf - begin));
  }
  EXPECT_EQ(begin, text.size()) << "the output does not end in LF";
  return lines;
}

class BatchFiles : public ::testing::Test, protected testing::ScratchDirectory {};

// ---- Lines ----------------------------------------------------------------------------------

// Each form pair: encrypt the plain lines, check the output's shape, decrypt it back.
TEST(BatchLines, EveryFormRoundTripsLineByLine) {
  const std::string input = "first\r\nA\xC3\xB1o \xE2\x82\xAC\n\nlast without LF";
  const std::vector<std::string> expected = {"first", "A\xC3\xB1o \xE2\x82\xAC", "",
                                             "last without LF"};
  struct Forms {
    const char* cipher;
    const char* plain;
  };
  for (const Forms forms : {Forms{"base64", "raw"}, Forms{"hex", "raw"}, Forms{"json", "raw"},
                            Forms{"base64", "json"}}) {
    SCOPED_TRACE(std::string(forms.cipher) + " / " + forms.plain);
    const bool json_plain = std::string(forms.plain) == "json";
    std::string plain_input;
    if (json_plain) {
      plain_input = "\"first\"\n\"A\xC3\xB1o \\u20ac\"\n\"\"\n\"last without LF\"";
    } else {
      plain_input = input;
    }
    const std::vector<std::string> common = {"--lines",    "--pass",         kKey,       "--format",
                                             forms.cipher, "--plain-format", forms.plain};
    std::vector<std::string> args = {"encrypt"};
    args.insert(args.end(), common.begin(), common.end());
    const ProcessResult sealed = Vantrel(args, plain_input);
    ASSERT_EQ(sealed.exit_code, 0) << Describe(sealed);
    const std::vector<std::string> cipher_lines = Lines(sealed.out);
    ASSERT_EQ(cipher_lines.size(), 4u);
    for (const std::string& line : cipher_lines) {
      if (std::string(forms.cipher) == "json") {
        EXPECT_EQ(line.front(), '"');
        EXPECT_EQ(line.back(), '"');
      }
      EXPECT_EQ(line.find('\r'), std::string::npos);
    }
    args[0] = "decrypt";
    const ProcessResult opened = Vantrel(args, sealed.out);
    ASSERT_EQ(opened.exit_code, 0) << Describe(opened);
    if (json_plain) {
      EXPECT_EQ(opened.out, "\"first\"\n\"A\xC3\xB1o \xE2\x82\xAC\"\n\"\"\n\"last without LF\"\n");
    } else {
      EXPECT_EQ(Lines(opened.out), expected);
    }
    EXPECT_EQ(opened.err, "vantrel: 4 values, 4 opened, 0 empty, 0 failed\n");
  }
}

// The tool's cipher texts are clsVantrel's: a JSON line holds exactly its characters.
TEST(BatchLines, JsonCipherTextsAreTheComponentsCharacters) {
  clsVantrel vantrel;
  const Text cipher = vantrel.Encriptar(u"from a client", u"batch key");
  std::string json = "\"";
  for (char16_t c : cipher) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
    json += escape;
  }
  json += "\"\n";
  const ProcessResult r =
      Vantrel({"decrypt", "--lines", "--format", "json", "--pass", kKey}, json + json);
  ASSERT_EQ(r.exit_code, 0) << Describe(r);
  EXPECT_EQ(r.out, "from a client\nfrom a client\n");
}

// Many chunks over many threads: the output still follows the input line by line.
TEST(BatchLines, OrderIsKeptUnderEveryNumberOfJobs) {
  std::string input;
  for (int i = 0; i < 30000; ++i) input += "value number " + std::to_string(i) + "\n";
  const ProcessResult sealed =
      Vantrel({"encrypt", "--lines", "--pass", kKey, "--jobs", "6"}, input);
  ASSERT_EQ(sealed.exit_code, 0) << Describe(sealed);
  ASSERT_EQ(Lines(sealed.out).size(), 30000u);
  for (const char* jobs : {"1", "3", "16"}) {
    SCOPED_TRACE(jobs);
    const ProcessResult opened =
        Vantrel({"decrypt", "--lines", "--pass", kKey, "--jobs", jobs}, sealed.out);
    ASSERT_EQ(opened.exit_code, 0) << Describe(opened);
    EXPECT_TRUE(opened.out == input) << "the lines came back changed or out of order";
    // Standard error is a pipe here, so no progress line: only the summary.
    EXPECT_EQ(opened.err, "vantrel: 30000 values, 30000 opened, 0 empty, 0 failed\n");
  }
}

std::string SealedLines(const std::vector<std::string>& plain) {
  std::string input;
  for (const std::string& p : plain) input += p + "\n";
  const ProcessResult r = Vantrel({"encrypt", "--lines", "--pass", kKey}, input);
  EXPECT_EQ(r.exit_code, 0) << Describe(r);
  return r.out;
}

TEST_F(BatchFiles, TheFirstFailureStopsTheBatchAndLeavesOutAsItWas) {
  const std::string good = SealedLines({"one", "two", "three"});
  const std::vector<std::string> lines = Lines(good);
  const std::string input = lines[0] + "\n" + lines[1] + "\nnotbase64!\n" + lines[2] + "\nAAAA\n";
  Write("out.txt", "kept\n");
  const ProcessResult r =
      Vantrel({"decrypt", "--lines", "--pass", kKey, "--in", "-", "--out", Path("out.txt")}, input);
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_EQ(r.err,
            "vantrel: line 3: the cipher text is not valid base64: unexpected '!' at byte offset "
            "9 (counting from 0)\n"
            "vantrel: stopped at line 3; '" +
                Path("out.txt") + "' was left as it was\n");
  EXPECT_EQ(Read("out.txt"), "kept\n");
  EXPECT_EQ(EntryCount(), 1u) << "a temporary file was left behind";
  // On standard output the lines before the failing one have been written.
  const ProcessResult to_stdout = Vantrel({"decrypt", "--lines", "--pass", kKey}, input);
  EXPECT_EQ(to_stdout.exit_code, 1);
  EXPECT_EQ(to_stdout.out, "one\ntwo\n");
}

TEST_F(BatchFiles, KeepGoingWritesAnEmptyLinePerFailureAndCountsThem) {
  const std::vector<std::string> lines = Lines(SealedLines({"one", "two"}));
  const std::string wrong_key =
      Lines(Vantrel({"encrypt", "--lines", "--pass", "pass:other"}, "x\n").out)[0];
  const std::string input = lines[0] + "\n" + wrong_key + "\n\n" + lines[1] + "\r\nAAAA\n";
  const ProcessResult r = Vantrel(
      {"decrypt", "--lines", "--keep-going", "--pass", kKey, "--in", "-", "--out", Path("out.txt")},
      input);
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_EQ(Read("out.txt"), "one\n\n\ntwo\n\n");
  // The empty line is an empty value, written back empty and not a failure.
  const std::vector<std::string> messages = Lines(r.err);
  ASSERT_EQ(messages.size(), 5u) << r.err;
  EXPECT_EQ(messages[0],
            "vantrel: line 2: error 0x80040000: Incorrect size descriptor in Skipjack decryption");
  EXPECT_TRUE(messages[1].starts_with("vantrel: line 5: error 0x80040000: Invalid cipher buffer"))
      << messages[1];
  EXPECT_EQ(messages[2], "vantrel: 5 values, 2 opened, 1 empty, 2 failed");
  EXPECT_EQ(messages[3], "vantrel: 2 of 5 values failed");
  // The hint for cipher texts that do not open comes once, after the count.
  EXPECT_TRUE(
      messages[4].starts_with("The key text may be wrong, or the cipher text may come from "
                              "another code page than 1252"))
      << messages[4];
}

TEST(BatchLines, ARawPlainTextWithALineEndFailsAloneJsonCarriesIt) {
  const ProcessResult sealed =
      Vantrel({"encrypt", "--lines", "--plain-format", "json", "--pass", kKey},
              "\"a\\nb\"\n\"c\\rd\"\n\"ok\"\n");
  ASSERT_EQ(sealed.exit_code, 0) << Describe(sealed);
  const ProcessResult raw =
      Vantrel({"decrypt", "--lines", "--keep-going", "--pass", kKey}, sealed.out);
  EXPECT_EQ(raw.exit_code, 1);
  EXPECT_EQ(raw.out, "\n\nok\n");
  EXPECT_NE(raw.err.find("line 1: the plain text holds a line end"), std::string::npos) << raw.err;
  EXPECT_NE(raw.err.find("line 2: the plain text holds a line end"), std::string::npos) << raw.err;
  const ProcessResult json =
      Vantrel({"decrypt", "--lines", "--plain-format", "json", "--pass", kKey}, sealed.out);
  EXPECT_EQ(json.out, "\"a\\nb\"\n\"c\\rd\"\n\"ok\"\n");
  // Encrypting such a raw line is refused the same way, and an unrepresentable one as ever.
  const ProcessResult refused =
      Vantrel({"encrypt", "--lines", "--keep-going", "--pass", kKey}, "a\rb\nok\n\xE2\x98\x83\n");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(Lines(refused.out).size(), 3u);
  EXPECT_NE(refused.err.find("line 1: the text holds a CR"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("line 3: the text holds U+2603"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("2 of 3 values failed"), std::string::npos) << refused.err;
}

// --codepage reaches every value: the plain texts' check, the conversion inside the cipher, and
// the cipher buffer of base64.
TEST(BatchLines, CodePageHoldsForEveryValue) {
  const std::string cyrillic = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n";  // "Привет"
  const ProcessResult refused = Vantrel({"encrypt", "--lines", "--pass", kKey}, cyrillic);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("line 1: the text holds U+041F"), std::string::npos) << refused.err;
  const ProcessResult sealed =
      Vantrel({"encrypt", "--lines", "--codepage", "1251", "--jobs", "2", "--pass", kKey},
              cyrillic + cyrillic);
  ASSERT_EQ(sealed.exit_code, 0) << Describe(sealed);
  const ProcessResult opened =
      Vantrel({"decrypt", "--lines", "--codepage", "1251", "--pass", kKey}, sealed.out);
  ASSERT_EQ(opened.exit_code, 0) << Describe(opened);
  EXPECT_EQ(opened.out, cyrillic + cyrillic);
  // The same bytes under 1252 open to other characters.
  const ProcessResult other = Vantrel({"decrypt", "--lines", "--pass", kKey}, sealed.out);
  EXPECT_EQ(other.exit_code, 0) << Describe(other);
  EXPECT_NE(other.out, opened.out);
  EXPECT_EQ(Lines(other.out).size(), 2u);
}

// fd:0 carries the key text on its first line and the values after it.
TEST(BatchLines, KeyOnTheFirstLineOfStandardInput) {
  const ProcessResult sealed =
      Vantrel({"encrypt", "--lines", "--pass", "fd:0"}, "batch key\nalpha\nbeta\n");
  ASSERT_EQ(sealed.exit_code, 0) << Describe(sealed);
  const ProcessResult opened = Vantrel({"decrypt", "--lines", "--pass", kKey}, sealed.out);
  EXPECT_EQ(opened.out, "alpha\nbeta\n") << Describe(opened);
}

// Under a double-byte code page the cipher buffers are opened as texts, as a client's would be.
TEST(BatchLines, DoubleByteCodePageOpensThroughTexts) {
  const platform::Services cp932 = platform::CodePageServices(932);
  clsVantrel maker(cp932);
  const std::vector<Text> plain = {u"\u65e5\u672c", u"abc", u"\u30c6\u30b9\u30c8 1"};
  std::string input;
  std::string expected;
  for (const Text& text : plain) {
    // Encriptar may give up under 932 when no sealing survives the conversion; try again.
    Text cipher;
    for (int attempt = 0; attempt < 50 && cipher.empty(); ++attempt) {
      try {
        cipher = maker.Encriptar(text, u"batch key");
      } catch (const RaisedError&) {
      }
    }
    ASSERT_FALSE(cipher.empty());
    input += engine::EncodeBase64(cp932.ansi->ToBytes(cipher)) + "\n";
    expected += ToUtf8(text) + "\n";
  }
  const ProcessResult r =
      Vantrel({"decrypt", "--lines", "--codepage", "932", "--jobs", "2", "--pass", kKey}, input);
  ASSERT_EQ(r.exit_code, 0) << Describe(r);
  EXPECT_EQ(r.out, expected);
}

// No input, no lines; a line longer than the chunks the input is read in is still one value.
TEST(BatchLines, EmptyInputAndALineLongerThanAChunk) {
  const ProcessResult empty = Vantrel({"decrypt", "--lines", "--pass", kKey}, "");
  EXPECT_EQ(empty.exit_code, 0) << Describe(empty);
  EXPECT_EQ(empty.out, "");
  const std::string good = Lines(SealedLines({"before", "after"})).at(0);
  const std::string after = Lines(SealedLines({"after"})).at(0);
  const std::string input = good + "\n" + std::string(700 * 1024, 'A') + "!\n" + after + "\n";
  const ProcessResult r = Vantrel({"decrypt", "--lines", "--keep-going", "--pass", kKey}, input);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "before\n\nafter\n");
  EXPECT_NE(
      r.err.find("line 2: the cipher text is not valid base64: unexpected '!' at byte offset " +
                 std::to_string(700 * 1024)),
      std::string::npos)
      << r.err;
}

TEST(BatchOptions, MisfitsAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case kCases[] = {
      {{"decrypt", "--lines", "--format", "text"}, "--format text cannot be used with --lines"},
      {{"encrypt", "--csv", "--column", "1", "--format", "raw"}, "--format raw cannot be used"},
      {{"decrypt", "--lines", "--csv"}, "give --lines or --csv, not both"},
      {{"decrypt", "--lines", "--jobs", "0"}, "--jobs needs a number of threads"},
      {{"decrypt", "--lines", "--jobs", "2x"}, "--jobs needs a number of threads"},
      {{"decrypt", "--lines", "--plain-format", "xml"}, "unknown --plain-format"},
      {{"decrypt", "--lines", "--column", "a"}, "--column needs --csv"},
      {{"decrypt", "--csv"}, "--csv needs --column"},
      {{"decrypt", "--csv", "--no-header", "--column", "name"}, "--column needs a column number"},
      {{"decrypt", "--keep-going", "x"}, "--keep-going needs --lines or --csv"},
      {{"decrypt", "--jobs", "2", "x"}, "--jobs needs --lines or --csv"},
      {{"decrypt", "--format", "json", "x"}, "--format json needs --lines or --csv"},
      {{"decrypt", "--lines", "AAAA"}, "not from an argument"},
      {{"decrypt", "--lines", "--null", "NULL"}, "--null needs --csv"},
      {{"decrypt", "--lines", "--strict-keys"}, "--strict-keys needs a second --pass"},
      {{"decrypt", "--lines", "--keep-going", "--on-error", "keep"}, "--keep-going is --on-error"},
      {{"decrypt", "--lines", "--on-error", "skip"}, "unknown --on-error"},
      {{"decrypt", "--failures", "f.csv", "x"}, "--failures needs --lines or --csv"},
      {{"decrypt", "--csv", "--column", "a,,b"}, "--column has an empty name"},
      {{"decrypt", "--csv", "--no-header", "--column", "1", "--column", "1"},
       "the column '1' is given twice"},
      {{"encrypt", "--lines", "--pass", "pass:second"}, "encrypt seals under one key"},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--pass", kKey});
    const ProcessResult r = Vantrel(args, "");
    SCOPED_TRACE(c.message);
    EXPECT_EQ(r.exit_code, 2) << Describe(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// ---- CSV ------------------------------------------------------------------------------------

std::string SealedCsvField(const std::string& plain) {
  const ProcessResult r = Vantrel({"encrypt", "--lines", "--plain-format", "json", "--pass", kKey},
                                  "\"" + plain + "\"\n");
  return Lines(r.out).at(0);
}

TEST_F(BatchFiles, CsvChangesOneColumnAndKeepsEveryOtherByte) {
  // Quoted and bare fields around the column, CRLF and LF, a line end inside another field, a
  // plain text that needs quotes and one that does not, no final line end.
  const std::string header = "\xEF\xBB\xBF\"id\",\"secret\",\"note, quoted\"\r\n";
  const std::string csv = header + "1," + SealedCsvField("plain") + ",\"two\r\nlines\"\r\n" +
                          "2,\"" + SealedCsvField("a, b") + "\",  spaced  \n" + "3," +
                          SealedCsvField("say \\\"hi\\\"") + ",";
  Write("in.csv", csv);
  const std::string expected =
      header + "1,plain,\"two\r\nlines\"\r\n2,\"a, b\",  spaced  \n" + "3,\"say \"\"hi\"\"\",";
  for (const std::vector<std::string>& column :
       {std::vector<std::string>{"--column", "secret"}, {"--column", "2"}}) {
    std::vector<std::string> args = {"decrypt", "--csv", "--pass", kKey, "--in", Path("in.csv")};
    args.insert(args.end(), column.begin(), column.end());
    const ProcessResult r = Vantrel(args);
    ASSERT_EQ(r.exit_code, 0) << Describe(r);
    EXPECT_EQ(r.out, expected);
  }
  // And back: the plain file encrypts in that column only, and decrypts to itself.
  Write("plain.csv", expected);
  const ProcessResult sealed = Vantrel({"encrypt", "--csv", "--column", "secret", "--pass", kKey,
                                        "--in", Path("plain.csv"), "--out", Path("sealed.csv")});
  ASSERT_EQ(sealed.exit_code, 0) << Describe(sealed);
  const ProcessResult opened = Vantrel({"decrypt", "--csv", "--column", "secret", "--pass", kKey,
                                        "--in", Path("sealed.csv"), "--jobs", "3"});
  ASSERT_EQ(opened.exit_code, 0) << Describe(opened);
  EXPECT_EQ(opened.out, expected);
}

TEST_F(BatchFiles, CsvWithoutHeaderCountsColumnsFromOne) {
  // The byte order mark is not part of the first field.
  const std::string csv =
      "\xEF\xBB\xBF" + SealedCsvField("v1") + ",x\n" + SealedCsvField("v2") + ",y\n";
  Write("in.csv", csv);
  const ProcessResult r = Vantrel(
      {"decrypt", "--csv", "--no-header", "--column", "1", "--pass", kKey, "--in", Path("in.csv")});
  ASSERT_EQ(r.exit_code, 0) << Describe(r);
  EXPECT_EQ(r.out, "\xEF\xBB\xBFv1,x\nv2,y\n");
}

TEST_F(BatchFiles, CsvFailuresNameTheirLines) {
  const std::string good = SealedCsvField("ok");
  // Line 3 is a record over two lines; line 5 has no second field; line 6 is not a cipher text.
  Write("in.csv", "id,secret\n1," + good + "\n\"multi\nline\"," + good + "\nshort\n6,garbage\n7," +
                      good + "\n");
  const ProcessResult kept = Vantrel({"decrypt", "--csv", "--column", "secret", "--keep-going",
                                      "--pass", kKey, "--in", Path("in.csv")});
  EXPECT_EQ(kept.exit_code, 1) << Describe(kept);
  EXPECT_EQ(kept.out, "id,secret\n1,ok\n\"multi\nline\",ok\nshort\n6,\n7,ok\n");
  EXPECT_NE(kept.err.find("line 5: the record has 1 field, so no column 2"), std::string::npos)
      << kept.err;
  EXPECT_NE(kept.err.find("line 6: the cipher text is not valid base64"), std::string::npos)
      << kept.err;
  EXPECT_NE(kept.err.find("2 of 5 values failed"), std::string::npos) << kept.err;

  // A record that cannot be read stops the batch even with --keep-going.
  Write("bad.csv", "id,secret\n1," + good + "\n2,\"open\n3,x\n");
  const ProcessResult bad =
      Vantrel({"decrypt", "--csv", "--column", "secret", "--keep-going", "--pass", kKey, "--in",
               Path("bad.csv"), "--out", Path("out.csv")});
  EXPECT_EQ(bad.exit_code, 1) << Describe(bad);
  EXPECT_NE(bad.err.find("line 3: the CSV cannot be read: a quoted field has no closing"),
            std::string::npos)
      << bad.err;
  EXPECT_FALSE(fs::exists(Path("out.csv")));

  const ProcessResult no_column =
      Vantrel({"decrypt", "--csv", "--column", "missing", "--pass", kKey, "--in", Path("in.csv")});
  EXPECT_EQ(no_column.exit_code, 2);
  EXPECT_NE(no_column.err.find("the CSV header has no column named 'missing'"), std::string::npos)
      << no_column.err;
}

// A character the code page cannot represent would open a '?' in its place: the value is refused,
// as a single cipher text is, unless --lossy asks to try it all the same.
TEST_F(BatchFiles, CsvTextCipherOutsideTheCodePageIsRefused) {
  Write("in.csv", "id,secret\n1,\xC4\x80" + std::string(15, 'a') + "\n");
  const std::vector<std::string> args = {"decrypt",  "--csv", "--column",     "secret",
                                         "--format", "text",  "--keep-going", "--pass",
                                         kKey,       "--in",  Path("in.csv")};
  const ProcessResult refused = Vantrel(args);
  EXPECT_EQ(refused.exit_code, 1) << Describe(refused);
  EXPECT_NE(refused.err.find("line 2: the cipher text holds U+0100 '\xC4\x80' at character 1 "
                             "(counting from 1), which code page 1252 cannot represent"),
            std::string::npos)
      << refused.err;

  std::vector<std::string> lossy = args;
  lossy.push_back("--lossy");
  const ProcessResult tried = Vantrel(lossy);
  EXPECT_EQ(tried.exit_code, 1) << Describe(tried);
  EXPECT_EQ(tried.err.find("U+0100"), std::string::npos) << tried.err;
  EXPECT_NE(tried.err.find("line 2: error 0x80040000"), std::string::npos) << tried.err;
}

// Each value refused with what is wrong with it, under the same rules for every form.
TEST(BatchLines, BadValuesSayWhatIsWrong) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    const char* said;
  };
  const Case cases[] = {
      {"json cipher outside the code page",
       {"decrypt", "--lines", "--format", "json"},
       "\"\\u0100" + std::string(15, 'a') + "\"\n",
       "line 1: the cipher text holds U+0100"},
      {"json lone surrogate",
       {"encrypt", "--lines", "--plain-format", "json"},
       "\"\\ud800\"\n",
       "line 1: the text holds a lone surrogate U+D800 at character 1"},
      {"non-canonical base64", {"decrypt", "--lines"}, "QR==\n", "sets bits past the last byte"},
      {"column 0",
       {"encrypt", "--csv", "--column", "0"},
       "a,b\n1,2\n",
       "column numbers count from 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--pass", kKey});
    const ProcessResult r = Vantrel(args, c.input);
    EXPECT_NE(r.exit_code, 0) << Describe(r);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    // An empty line or a damaged form is no sign of another code page; a character the code
    // page lacks may be.
    if (std::string_view(c.said).find("U+0100") == std::string_view::npos) {
      EXPECT_EQ(r.err.find("--codepage"), std::string::npos) << r.err;
    }
  }
}

// Under a memory limit a batch either runs on the threads that fit or says that fewer jobs
// would; never the system's bare "Resource temporarily unavailable".
TEST(BatchLines, MemoryLimitGivesResultsOrNamesJobs) {
#if defined(VANTREL_SANITIZER_ALLOCATOR)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#else
  std::string values;
  for (int i = 0; i < 20000; ++i) values += "value " + std::to_string(i) + "\n";
  for (const char* jobs : {"1", "64"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    testing::ProcessRequest request;
    request.args = {"encrypt", "--lines", "--jobs", jobs, "--pass", kKey};
    request.input = values;
    request.address_space_limit = 300L << 20;
    const ProcessResult r = testing::RunVantrel(request);
    if (r.exit_code == 0) {
      EXPECT_EQ(Lines(r.out).size(), 20000u);
    } else {
      EXPECT_EQ(r.exit_code, 2) << Describe(r);
      EXPECT_NE(r.err.find("--jobs"), std::string::npos) << r.err;
      EXPECT_TRUE(r.out.empty());
    }
    // One job fits in any limit the tool starts under.
    if (jobs == std::string("1")) {
      EXPECT_EQ(r.exit_code, 0) << Describe(r);
    }
  }
#endif
}

// ---- Progress -------------------------------------------------------------------------------

// When the line first appears is the progress line's own unit test, on its own clock; here
// --progress 0 has it drawn at the first values, so no run has to outlast a second.
TEST_F(BatchFiles, ProgressLineOnATerminalUnlessQuietAndIntoALogWhenAsked) {
  Write("values.txt", "one\ntwo\nthree\n");
  const std::string in = Path("values.txt");
  const std::vector<std::string> base = {"encrypt", "--lines", "--pass", kKey, "--in", in};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  {
    const ProcessResult r = testing::RunVantrelOnTerminal(with({"--progress", "0"}), {});
    ASSERT_EQ(r.exit_code, 0) << Describe(r);
    EXPECT_EQ(Lines(r.out).size(), 3u);
    // Drawn once the values are done, then erased before the summary.
    EXPECT_NE(r.err.find("\rvantrel: 3 values, "), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("\rvantrel: 3 values, 3 sealed, 0 empty, 0 failed\r\n")) << r.err;
  }
  {
    const ProcessResult r = testing::RunVantrelOnTerminal(with({"--quiet"}), {});
    ASSERT_EQ(r.exit_code, 0) << Describe(r);
    EXPECT_EQ(r.err.find("values/s"), std::string::npos) << r.err;
  }
  {
    // Standard error into a log: nothing unless asked, then whole lines kept beside the summary.
    testing::ProcessRequest request;
    request.args = base;
    const ProcessResult unasked = testing::RunVantrel(request);
    ASSERT_EQ(unasked.exit_code, 0) << Describe(unasked);
    EXPECT_EQ(unasked.err, "vantrel: 3 values, 3 sealed, 0 empty, 0 failed\n");
    request.args = with({"--progress", "0"});
    const ProcessResult asked = testing::RunVantrel(request);
    ASSERT_EQ(asked.exit_code, 0) << Describe(asked);
    EXPECT_TRUE(asked.err.starts_with("vantrel: 3 values, ")) << asked.err;
    EXPECT_EQ(asked.err.find('\r'), std::string::npos) << asked.err;
    EXPECT_NE(asked.err.find(" values/s"), std::string::npos) << asked.err;
    EXPECT_TRUE(asked.err.ends_with("\nvantrel: 3 values, 3 sealed, 0 empty, 0 failed\n"))
        << asked.err;
  }
  for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {with({"--progress", "-1"}), "--progress needs a number of seconds"},
           {with({"--progress", "soon"}), "--progress needs a number of seconds"},
           {with({"--progress", "1", "--quiet"}), "--quiet and --progress contradict"},
       }) {
    testing::ProcessRequest request;
    request.args = args;
    const ProcessResult r = testing::RunVantrel(request);
    EXPECT_EQ(r.exit_code, 2) << Describe(r);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace vantrel
