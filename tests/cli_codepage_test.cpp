// vantrel --codepage N: texts convert as on a Windows system whose ANSI code page is N.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/code_page.h"
#include "tests/cli_process.h"

namespace vantrel::cli {
namespace {

using vantrel::testing::Describe;
using vantrel::testing::ProcessResult;
using vantrel::testing::Vantrel;

// Texts and key texts of each script come back under their own code page, in every format. Under
// a double-byte code page the conversion may change a candidate cipher text, and Encriptar fails
// when twelve sealings in a row do not come through, as the DLL does; so short texts, and a few
// calls there.
TEST(CliCodePage, TextsOfEachScriptRoundTripUnderTheirCodePage) {
  struct Case {
    const char* codepage;
    std::string plain;
    std::string key;
    int calls;
  };
  const Case cases[] = {
      {"1251", "Съешь же ещё этих мягких булок", "ключ", 1},
      {"1253", "Καλημέρα κόσμε", "κλειδί", 1},
      {"1250", "Příliš žluťoučký kůň", "klíč", 1},
      {"874", "สวัสดีครับ", "กุญแจ", 1},
      {"932", "日本ｶﾅ", "鍵", 30},
      {"936", "中文", "密钥", 30},
      {"949", "한국", "열쇠", 30},
      {"950", "中文", "鑰匙", 30},
  };
  for (const Case& c : cases) {
    for (const char* format : {"base64", "hex", "text"}) {
      SCOPED_TRACE(std::string(c.codepage) + " " + format);
      const std::string pass = "pass:" + c.key;
      ProcessResult sealed;
      for (int call = 0; call < c.calls && sealed.exit_code != 0; ++call) {
        sealed = Vantrel(
            {"encrypt", "--codepage", c.codepage, "--format", format, "--pass", pass, c.plain});
      }
      ASSERT_EQ(sealed.exit_code, 0) << Describe(sealed);
      const ProcessResult opened = Vantrel(
          {"decrypt", "--codepage", c.codepage, "--format", format, "--pass", pass}, sealed.out);
      ASSERT_EQ(opened.exit_code, 0) << Describe(opened);
      EXPECT_EQ(opened.out, c.plain);
    }
  }
}

TEST(CliCodePage, CharactersOutsideTheCodePageAreRefused) {
  // Cyrillic is refused under the default 1252 and under 1253, for the text and for the key.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--codepage=1253"}}) {
    std::vector<std::string> text_args = {"encrypt", "--pass", "pass:key", "Привет"};
    std::vector<std::string> key_args = {"encrypt", "--pass", "pass:ключ", "hello"};
    text_args.insert(text_args.end(), extra.begin(), extra.end());
    key_args.insert(key_args.end(), extra.begin(), extra.end());
    const std::string page = extra.empty() ? "1252" : "1253";
    const ProcessResult text = Vantrel(text_args);
    EXPECT_EQ(text.exit_code, 2);
    EXPECT_NE(text.err.find("which code page " + page + " cannot represent"), std::string::npos)
        << text.err;
    const ProcessResult key = Vantrel(key_args);
    EXPECT_EQ(key.exit_code, 2);
    EXPECT_NE(key.err.find("key text holds a character that code page " + page), std::string::npos)
        << key.err;
    EXPECT_NE(key.err.find("(see --codepage); give --lossy to accept"), std::string::npos)
        << key.err;
    EXPECT_EQ(key.err.find("ключ"), std::string::npos) << "the key text was shown";
  }
}

TEST(CliCodePage, UnsupportedCodePagesAreUsageErrors) {
  for (const char* value : {"65001", "437", "0", "abc", "1251x", "-1251", "99999999999"}) {
    const ProcessResult r = Vantrel({"decrypt", "--codepage", value, "--pass", "pass:k", "AAAA"});
    EXPECT_EQ(r.exit_code, 2) << value;
    EXPECT_NE(r.err.find("unsupported --codepage"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("874, 932, 936, 949, 950, 1250, 1251, 1252"), std::string::npos) << r.err;
  }
}

// A cipher text carried as characters, made under 1251, does not open under 1252: the message
// says it may come from another code page; under 1251 it opens.
// A long text's cipher text almost never comes through 949: the tool says it happened while
// encrypting and what to do, not only the component's words about opening it.
TEST(CliCodePage, DoubleByteEncryptFailureSaysWhatToDo) {
  const ProcessResult r =
      Vantrel({"encrypt", "--codepage", "949", "--pass", "pass:k", std::string(256, 'a')});
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(r.err.find("encrypting"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Encrypt again"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("The key text may be wrong"), std::string::npos) << r.err;
  // A batch says it once, after its count.
  const ProcessResult lines =
      Vantrel({"encrypt", "--lines", "--keep-going", "--codepage", "949", "--pass", "pass:k"},
              std::string(256, 'a') + "\n" + std::string(256, 'b') + "\n");
  EXPECT_EQ(lines.exit_code, 1) << Describe(lines);
  EXPECT_NE(lines.err.find("2 of 2 values failed\nThe failures happened while encrypting"),
            std::string::npos)
      << lines.err;
  EXPECT_EQ(lines.err.find("The key text may be wrong"), std::string::npos) << lines.err;
}

TEST(CliCodePage, WrongCodePageSaysSo) {
  const ProcessResult sealed = Vantrel(
      {"encrypt", "--codepage", "1251", "--format", "text", "--pass", "pass:ключ", "Привет, мир"});
  ASSERT_EQ(sealed.exit_code, 0) << Describe(sealed);
  const ProcessResult wrong =
      Vantrel({"decrypt", "--format", "text", "--lossy", "--pass", "pass:ключ"}, sealed.out);
  EXPECT_EQ(wrong.exit_code, 1) << Describe(wrong);
  EXPECT_NE(wrong.err.find("\n" + CodePageHint(1252) + "\n"), std::string::npos) << wrong.err;
  EXPECT_EQ(wrong.out, "");
  const ProcessResult right = Vantrel(
      {"decrypt", "--codepage", "1251", "--format", "text", "--pass", "pass:ключ"}, sealed.out);
  EXPECT_EQ(right.out, "Привет, мир") << Describe(right);
}

}  // namespace
}  // namespace vantrel::cli
