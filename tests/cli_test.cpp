// The vantrel command-line tool, run as a real process: round trips, formats, refusals with
// their exit statuses, and agreement with clsVantrel itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "cli/code_page.h"
#include "common/raised_error.h"
#include "common/utf.h"
#include "component/clsVantrel.h"
#include "engine/codec.h"
#include "platform/ansi.h"
#include "skipjack/clsSkipjack.h"
#include "tests/cli_process.h"
#include "vantrel_version.h"

namespace vantrel {
namespace {

using testing::Describe;
using testing::ProcessRequest;
using testing::ProcessResult;
using testing::Vantrel;

// ---- Round trips ----------------------------------------------------------------------------

struct RoundTripCase {
  // Becomes the part of the test's name before the format, so it must be unique in the table and
  // made of letters, digits and underscores, as googletest requires of parameter names.
  const char* name;
  // A std::string rather than a char pointer, so that a zero byte in the middle counts as data.
  std::string plain;
};

// Each text must be valid UTF-8 and fit code page 1252, since encrypt runs here without --lossy
// and would refuse it otherwise. The euro literal is split before "100" because a hex escape takes
// every hex digit that follows it. The text with a zero byte needs its explicit length of 5, or it
// would end after "a".
const RoundTripCase kPlainTexts[] = {
    {"empty", ""},
    {"ascii", "hello"},
    {"latin_and_typography",
     "A\xC3\xB1o nuevo \xE2\x82\xAC"
     "100 \xE2\x80\x93 \xE2\x80\x98ok\xE2\x80\x99"},
    {"line_ends_kept", "line 1\r\nline 2\n\n"},
    {"nul_and_controls", std::string("a\0b\x01\x7F", 5)},
    {"undefined_1252_bytes", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
    {"long", std::string(1500, 'x')},
};

// googletest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct's raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << c.name;
}

class CliRoundTrip : public ::testing::TestWithParam<std::tuple<RoundTripCase, const char*>> {};

TEST_P(CliRoundTrip, StandardInputBothWaysGivesTheBytesBack) {
  const auto& [text, format] = GetParam();
  // The key is given as two arguments here and in the "--pass=" spelling when opening, so a pass
  // also shows that both spellings yield the same key text.
  const ProcessResult sealed =
      Vantrel({"encrypt", "--pass", "pass:round key", "--format", format}, text.plain);
  ASSERT_EQ(sealed.exit_code, 0) << Describe(sealed);
  // The output goes back exactly as it came, including the newline that ends base64 and hex and
  // any zero bytes in raw.
  const ProcessResult opened =
      Vantrel({"decrypt", "--pass=pass:round key", "--format=" + std::string(format)}, sealed.out);
  ASSERT_EQ(opened.exit_code, 0) << Describe(opened);
  EXPECT_EQ(opened.out, text.plain);
  // Success must be silent: a warning on standard error fails the test even when the bytes are
  // right.
  EXPECT_EQ(sealed.err + opened.err, "");
}

// Seven texts times four formats give 28 tests, with names such as "empty_base64".
INSTANTIATE_TEST_SUITE_P(AllFormats, CliRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kPlainTexts),
                                            ::testing::Values("base64", "hex", "text", "raw")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param);
                         });

// The raw format is absent because a process argument ends at its first zero byte, and raw cipher
// bytes may hold one.
TEST(Cli, ArgumentsRoundTripAndEachCallSealsAnew) {
  for (const char* format : {"base64", "hex", "text"}) {
    SCOPED_TRACE(format);
    // The " -- " sits inside a single argument, so it must be sealed as text and not act as the
    // end of the options.
    const std::string plain = "caf\xC3\xA9 -- \xE2\x82\xAC";
    const ProcessResult a = Vantrel({"encrypt", "--format", format, "--pass", "pass:k", plain});
    const ProcessResult b = Vantrel({"encrypt", "--format", format, "--pass", "pass:k", plain});
    ASSERT_EQ(a.exit_code, 0) << Describe(a);
    // Each sealing starts with fresh random values, so equal text under an equal key still has to
    // give different output.
    EXPECT_NE(a.out, b.out);
    // The "--" keeps a cipher text that happens to begin with a dash, possible in the text format,
    // from being read as an option. For base64 and hex the argument still carries its final
    // newline, which decrypt has to ignore.
    const ProcessResult opened =
        Vantrel({"decrypt", "--format", format, "--pass", "pass:k", "--", a.out});
    ASSERT_EQ(opened.exit_code, 0) << Describe(opened);
    EXPECT_EQ(opened.out, plain);
  }
}

TEST(Cli, OutputShapesOfTheFormats) {
  // "hello" seals to 24 bytes: 32 base64 digits or 48 hex digits on one line; as text, exactly
  // 24 characters with nothing added.
  const ProcessResult base64 = Vantrel({"encrypt", "--pass", "pass:k", "hello"});
  ASSERT_EQ(base64.exit_code, 0) << Describe(base64);
  EXPECT_EQ(base64.out.size(), 33u);
  // The first character outside the alphabet must be the newline at index 32. This one check rules
  // out both an earlier line break and "=" padding, which 24 bytes never need because 24 is a
  // multiple of 3.
  EXPECT_EQ(base64.out.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
            32u);
  EXPECT_EQ(base64.out.back(), '\n');

  const ProcessResult hex = Vantrel({"encrypt", "--format", "hex", "--pass", "pass:k", "hello"});
  EXPECT_EQ(hex.out.size(), 49u);
  // Upper-case digits are not in the list, so this also fixes the output as lower case.
  EXPECT_EQ(hex.out.find_first_not_of("0123456789abcdef"), 48u);

  const ProcessResult text = Vantrel({"encrypt", "--format", "text", "--pass", "pass:k", "hello"});
  // The output is UTF-8, where a character above U+007F takes two or three bytes, so its byte
  // count can exceed 24. It is decoded first and the characters are counted.
  const std::optional<Text> characters = FromUtf8(text.out);
  ASSERT_TRUE(characters);
  EXPECT_EQ(characters->size(), 24u);
  EXPECT_EQ(characters->find(u'\0'), Text::npos);
}

TEST(Cli, DecryptIgnoresWhiteSpaceAroundBase64AndHexOnly) {
  for (const char* format : {"base64", "hex"}) {
    SCOPED_TRACE(format);
    const ProcessResult sealed = Vantrel({"encrypt", "--format", format, "--pass", "pass:k", "ws"});
    // White space is added on both sides, and behind it the tool's own newline is still there, so
    // several kinds in a row must be skipped.
    const ProcessResult opened = Vantrel({"decrypt", "--format", format, "--pass", "pass:k"},
                                         " \t\r\n" + sealed.out + "\r\n\n");
    ASSERT_EQ(opened.exit_code, 0) << Describe(opened);
    EXPECT_EQ(opened.out, "ws");
  }
  // The text form is taken exactly: an added newline makes a cipher text of the wrong length.
  const ProcessResult sealed = Vantrel({"encrypt", "--format", "text", "--pass", "pass:k", "ws"});
  const ProcessResult opened =
      Vantrel({"decrypt", "--format", "text", "--pass", "pass:k"}, sealed.out + "\n");
  // Two bytes seal to 16 characters and the newline makes 17, which is no multiple of the 8-byte
  // block. The cipher refuses that with status 1; status 2 is for input rejected before it reaches
  // the cipher.
  EXPECT_EQ(opened.exit_code, 1) << Describe(opened);
}

// ---- The same cipher texts as clsVantrel ------------------------------------------------------

TEST(Cli, OpensWhatClsVantrelMakesAndTheReverse) {
  // The euro sign is U+20AC but the single byte 0x80 in code page 1252, so a side that skipped the
  // conversion would not agree with the other.
  const Text plain = u"Pr\u00FCfung \u20AC 42";
  const std::string plain_utf8 = ToUtf8(plain);
  clsVantrel component;
  const Text cipher = component.Encriptar(plain, u"shared key");
  // The component returns its cipher text as characters, one for each code page byte. Converting
  // back gives the bytes that base64, hex and raw are built from.
  const ByteBuffer buffer = platform::CodePage1252().ToBytes(cipher);

  // The base64 and hex forms have no final newline here, so decrypt must accept them without one.
  const std::pair<const char*, std::string> forms[] = {
      {"base64", engine::EncodeBase64(buffer)},
      {"hex", engine::EncodeHex(buffer)},
      {"text", ToUtf8(cipher)},
      {"raw", std::string(buffer.begin(), buffer.end())},
  };
  for (const auto& [format, form] : forms) {
    SCOPED_TRACE(format);
    const ProcessResult opened =
        Vantrel({"decrypt", "--format", format, "--pass", "pass:shared key"}, form);
    ASSERT_EQ(opened.exit_code, 0) << Describe(opened);
    EXPECT_EQ(opened.out, plain_utf8);
  }

  const ProcessResult sealed = Vantrel({"encrypt", "--pass", "pass:shared key", plain_utf8});
  ASSERT_EQ(sealed.exit_code, 0) << Describe(sealed);
  engine::DecodeFailure failure;
  // The tool ends base64 with a newline, which is trimmed before decoding.
  const auto bytes = engine::DecodeBase64(engine::TrimWhiteSpace(sealed.out, nullptr), &failure);
  ASSERT_TRUE(bytes) << failure.reason;
  // A second object, so that opening depends on the key passed to it and not on one left over from
  // sealing.
  clsVantrel fresh;
  EXPECT_EQ(fresh.Desencriptar(platform::CodePage1252().ToText(*bytes), u"shared key"), plain);
}

TEST(Cli, EmptyKeyTextIsTheFreshObjectsZeroSchedule) {
  // The text format is used because its output, once decoded from UTF-8, is the very string
  // Desencriptar takes.
  const ProcessResult sealed =
      Vantrel({"encrypt", "--empty-key", "--format", "text", "--pass", "pass:", "no key"});
  ASSERT_EQ(sealed.exit_code, 0) << Describe(sealed);
  clsVantrel fresh;
  EXPECT_EQ(fresh.Desencriptar(*FromUtf8(sealed.out), u""), u"no key");
  // The all-zero schedule is also that of a key text of U+0000 characters.
  EXPECT_EQ(fresh.Desencriptar(*FromUtf8(sealed.out), Text(3, u'\0')), u"no key");
}

TEST(Cli, LoneDashIsStandardInputAndAfterDoubleDashTheText) {
  const ProcessResult from_stdin =
      Vantrel({"encrypt", "--format", "hex", "--pass", "pass:k", "-"}, "piped");
  ASSERT_EQ(from_stdin.exit_code, 0) << Describe(from_stdin);
  // Standard input holds "piped" here too. If the dash after "--" were still read as standard
  // input, the last check would give "piped" instead of "-".
  const ProcessResult literal =
      Vantrel({"encrypt", "--format", "hex", "--pass", "pass:k", "--", "-"}, "piped");
  ASSERT_EQ(literal.exit_code, 0) << Describe(literal);
  const ProcessResult opened =
      Vantrel({"decrypt", "--format", "hex", "--pass", "pass:k", "-"}, from_stdin.out);
  EXPECT_EQ(opened.out, "piped") << Describe(opened);
  // No "--" is needed before this argument, since hex digits can never look like an option.
  EXPECT_EQ(Vantrel({"decrypt", "--format", "hex", "--pass", "pass:k", literal.out}).out, "-");
}

// ---- Refusals and exit statuses --------------------------------------------------------------

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;
  // When empty, the child still gets a pipe, which is at its end at once.
  std::string input;
  // Every row of the tables below expects 2; status 1, for errors raised by the cipher, has its
  // own test.
  int exit_code;
  std::string message;  // a part of standard error
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

// One fixture serves three tables, so each refusal is held to the same checks whatever stage it
// comes from.
class CliRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CliRefusals, ExitStatusAndMessage) {
  const RefusalCase& c = GetParam();
  const ProcessResult r = Vantrel(c.args, c.input);
  EXPECT_EQ(r.exit_code, c.exit_code) << Describe(r);
  // A refused call writes nothing to standard output, so the next command in a pipeline gets no
  // partial result.
  EXPECT_EQ(r.out, "");
  // Searching backwards from position 0 can only match at the start, which makes this a test for
  // the prefix.
  EXPECT_EQ(r.err.rfind("vantrel: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

// Mistakes in the command line itself. The rows with "--in f" expect "not both", not a failure to
// open "f", so the conflict has to be found before the file is touched. In "option_as_value" the
// next option must not be swallowed as the format. "no_pass_no_terminal" works because the child
// has a pipe as standard input and no controlling terminal to ask on.
INSTANTIATE_TEST_SUITE_P(
    Usage, CliRefusals,
    ::testing::Values(
        RefusalCase{"no_command", {}, "", 2, "Try 'vantrel --help'"},
        RefusalCase{
            "unknown_command", {"seal"}, "", 2, "unknown command; use encrypt, decrypt or rekey"},
        RefusalCase{"help_for_unknown_command", {"help", "seal"}, "", 2, "unknown command"},
        RefusalCase{
            "unknown_option", {"encrypt", "--colour=red", "x"}, "", 2, "unknown option '--colour'"},
        RefusalCase{"missing_value", {"encrypt", "x", "--pass"}, "", 2, "--pass needs a value"},
        RefusalCase{"option_as_value",
                    {"encrypt", "--format", "--pass=pass:k", "x"},
                    "",
                    2,
                    "--format needs a value"},
        RefusalCase{
            "value_on_flag", {"encrypt", "--lossy=yes", "x"}, "", 2, "--lossy takes no value"},
        RefusalCase{
            "bad_format", {"decrypt", "--format", "b64", "x"}, "", 2, "unknown --format 'b64'"},
        RefusalCase{"format_twice",
                    {"decrypt", "--format", "hex", "--format=base64", "x"},
                    "",
                    2,
                    "--format is given twice"},
        RefusalCase{
            "dash_and_in", {"encrypt", "--in", "f", "--pass", "pass:a", "-"}, "", 2, "not both"},
        RefusalCase{"twice",
                    {"encrypt", "--pass", "pass:a", "--pass", "pass:b", "x"},
                    "",
                    2,
                    "given twice"},
        RefusalCase{
            "two_inputs", {"encrypt", "--in", "f", "--pass", "pass:a", "x"}, "", 2, "not both"},
        RefusalCase{"two_arguments",
                    {"encrypt", "--pass", "pass:a", "x", "y"},
                    "",
                    2,
                    "too many arguments"},
        RefusalCase{
            "bad_source", {"encrypt", "--pass", "secret", "x"}, "", 2, "pass:TEXT, env:VAR"},
        RefusalCase{
            "bad_descriptor", {"encrypt", "--pass", "fd:x1", "x"}, "", 2, "descriptor number"},
        RefusalCase{"no_pass_no_terminal", {"decrypt"}, "AAAA", 2, "no terminal to ask"},
        RefusalCase{"command_hint", {"decrypt", "--bogus"}, "", 2, "Try 'vantrel decrypt --help'"}),
    [](const auto& info) { return std::string(info.param.name); });

// Offsets count from 0 in the input as given, before trimming: in "  AAAA*AAA" two spaces and four
// digits put the "*" at 6. The text with U+4E2D has 7 + 1 + 8 = 16 characters, a length the cipher
// accepts, so the refusal can only come from the character. Its literal is split because "A" is
// itself a hex digit and would extend the escape.
INSTANTIATE_TEST_SUITE_P(
    Input, CliRefusals,
    ::testing::Values(
        RefusalCase{"env_not_set",
                    {"encrypt", "--pass", "env:VANTREL_NOT_SET_ANYWHERE", "x"},
                    "",
                    2,
                    "VANTREL_NOT_SET_ANYWHERE is not set"},
        RefusalCase{"key_file_missing",
                    {"encrypt", "--pass", "file:/nonexistent/key", "x"},
                    "",
                    2,
                    "cannot open '/nonexistent/key'"},
        RefusalCase{
            "descriptor_not_open", {"encrypt", "--pass", "fd:200", "x"}, "", 2, "descriptor 200"},
        RefusalCase{"input_file_missing",
                    {"encrypt", "--pass", "pass:k", "--in", "/nonexistent/in"},
                    "",
                    2,
                    "cannot open '/nonexistent/in'"},
        RefusalCase{"bad_base64",
                    {"decrypt", "--pass", "pass:k"},
                    "  AAAA*AAA\n",
                    2,
                    "not valid base64: unexpected '*' at byte offset 6"},
        RefusalCase{"base64_length",
                    {"decrypt", "--pass", "pass:k", "AAAAA"},
                    "",
                    2,
                    "not a multiple of 4"},
        RefusalCase{"bad_hex",
                    {"decrypt", "--format", "hex", "--pass", "pass:k", "00g0"},
                    "",
                    2,
                    "not valid hex: unexpected 'g' at byte offset 2"},
        RefusalCase{"odd_hex",
                    {"decrypt", "--format", "hex", "--pass", "pass:k", "abc"},
                    "",
                    2,
                    "odd number"},
        // Opening it would turn the character into '?' and give garbage, or status 0.
        RefusalCase{"cipher_text_outside_1252",
                    {"decrypt", "--format", "text", "--pass", "pass:k"},
                    "AAAAAAA\xE4\xB8\xAD"
                    "AAAAAAAA",
                    2,
                    "holds U+4E2D '\xE4\xB8\xAD' at character 8 (counting from 1), which code page "
                    "1252 cannot represent; it may come from a system with another ANSI code page"},
        RefusalCase{"cipher_text_not_utf8",
                    {"decrypt", "--format", "text", "--pass", "pass:k"},
                    "abc\xFF",
                    2,
                    "cipher text is not valid UTF-8: the byte at offset 3"}),
    [](const auto& info) { return std::string(info.param.name); });

// Byte offsets count from 0 and name the first byte of the bad sequence: "abc" with a cut-off euro
// sign reports 3, not the end of the input. The overlong row spells "/" in two bytes and the
// surrogate row encodes U+D800; both are well-formed bit patterns that UTF-8 forbids.
INSTANTIATE_TEST_SUITE_P(
    PlainText, CliRefusals,
    ::testing::Values(
        RefusalCase{"invalid_byte",
                    {"encrypt", "--pass", "pass:k"},
                    "ab\xFFz",
                    2,
                    "not valid UTF-8: the byte at offset 2 (counting from 0)"},
        RefusalCase{
            "truncated_sequence", {"encrypt", "--pass", "pass:k"}, "abc\xE2\x82", 2, "at offset 3"},
        RefusalCase{"overlong", {"encrypt", "--pass", "pass:k"}, "\xC0\xAF", 2, "at offset 0"},
        RefusalCase{
            "lone_surrogate", {"encrypt", "--pass", "pass:k"}, "a\xED\xA0\x80", 2, "at offset 1"},
        RefusalCase{"cjk",
                    {"encrypt", "--pass", "pass:k", "ab\xE4\xB8\xAD"},
                    "",
                    2,
                    "U+4E2D '\xE4\xB8\xAD' at character 3 (counting from 1)"},
        // Positions count characters, not bytes or UTF-16 units.
        RefusalCase{"after_emoji",
                    {"encrypt", "--pass", "pass:k", "\xC3\xA9\xF0\x9F\x98\x80"},
                    "",
                    2,
                    "U+1F600 '\xF0\x9F\x98\x80' at character 2"},
        RefusalCase{"key_not_utf8",
                    {"encrypt", "--pass", "pass:\xFF", "x"},
                    "",
                    2,
                    "key text is not valid UTF-8"},
        RefusalCase{"key_not_1252",
                    {"encrypt", "--pass", "pass:\xE4\xB8\xAD", "x"},
                    "",
                    2,
                    "key text holds a character that code page 1252 cannot represent"}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected message is built from the error the component itself raises for the same text and
// key, so the tool's output cannot drift from it unnoticed.
TEST(Cli, CipherErrorsCarryNumberAndDescriptionAsRaised) {
  const ProcessResult sealed =
      Vantrel({"encrypt", "--format", "text", "--pass", "pass:right", "t"});
  const Text cipher = *FromUtf8(sealed.out);
  // "t" seals to 16 characters. Cutting to 8 and adding 8 both keep whole blocks, so neither is
  // refused merely for not being a multiple of 8.
  const std::pair<const char*, Text> cases[] = {
      {"wrong key", cipher},
      {"truncated", cipher.substr(0, 8)},
      {"lengthened", cipher + u"12345678"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    std::string expected;
    try {
      clsVantrel component;
      component.Desencriptar(text, u"wrong");
      // FAIL returns from the test function and throws nothing, so the handler below runs only for
      // an error from the component.
      FAIL() << "the component opened it";
    } catch (const RaisedError& e) {
      // Ten characters such as 0x80040000 and the closing zero need 11 bytes.
      char number[16];
      std::snprintf(number, sizeof number, "0x%08x", static_cast<unsigned>(e.Number()));
      expected = std::string("vantrel: error ") + number + ": " + ToUtf8(e.Description()) + "\n" +
                 engine::CodePageHint(1252) + "\n";
    }
    const ProcessResult r =
        Vantrel({"decrypt", "--format", "text", "--pass", "pass:wrong"}, ToUtf8(text));
    EXPECT_EQ(r.exit_code, 1) << Describe(r);
    // The whole of standard error is compared: the error line, then the code page hint on a line
    // of its own, and nothing else.
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(r.out, "");
  }
}

TEST(Cli, LossyAcceptsWhatCodePage1252CannotRepresent) {
  // Without --lossy both the key and the text would be refused, as the "key_not_1252" and "cjk"
  // rows show.
  const ProcessResult sealed =
      Vantrel({"encrypt", "--lossy", "--pass", "pass:\xE4\xB8\xAD", "ab\xE4\xB8\xAD"});
  ASSERT_EQ(sealed.exit_code, 0) << Describe(sealed);
  // Each such character acts as "?", in the text and in the key text alike, as in the component.
  const ProcessResult opened = Vantrel({"decrypt", "--pass", "pass:?", "--", sealed.out});
  ASSERT_EQ(opened.exit_code, 0) << Describe(opened);
  EXPECT_EQ(opened.out, "ab?");
}

TEST(Cli, HelpAndVersion) {
  // The dots of the version are escaped before it goes into the pattern, so that each matches only
  // a dot and not any character.
  const ProcessResult version = Vantrel({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // The project's version, then the commit when the tool was built from a git checkout.
  EXPECT_TRUE(std::regex_match(
      version.out,
      std::regex("vantrel " + std::regex_replace(VANTREL_VERSION, std::regex("\\."), "\\.") +
                 "( \\(commit [0-9a-f]{12}(-dirty)?\\))?\n")))
      << version.out;
  // In the last row -h comes before an unknown option and still gives help with status 0, while
  // "decrypt --bogus" alone is refused with status 2.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--help"}, "Usage: vantrel encrypt"},
      {{"encrypt", "--help"}, "--lossy"},
      {{"decrypt", "-h", "--bogus"}, "Usage: vantrel decrypt"},
  };
  for (const auto& [args, expected] : cases) {
    const ProcessResult r = Vantrel(args);
    EXPECT_EQ(r.exit_code, 0) << Describe(r);
    // Help that was asked for belongs on standard output, where it can be piped; refusals write to
    // standard error.
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace vantrel
