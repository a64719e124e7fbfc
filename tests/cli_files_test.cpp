// The vantrel command-line tool with files of its own, run as a real process: key sources,
// long texts, atomic output to every kind of target, and the key text never in any output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>

#include "cli/code_page.h"
#include "common/utf.h"
#include "component/clsVantrel.h"
#include "engine/codec.h"
#include "platform/ansi.h"
#include "skipjack/clsSkipjack.h"
#include "tests/cli_process.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::Describe;
using testing::ProcessRequest;
using testing::ProcessResult;
using testing::RunVantrel;
using testing::Vantrel;

// A fresh directory per test, removed afterwards.
class CliFiles : public ::testing::Test, protected testing::ScratchDirectory {};

// Runs a shell command line with $V the tool and the scratch directory as the working directory;
// returns its exit status.
int Shell(const testing::ScratchDirectory& dir, const std::string& line) {
  const std::string command =
      "cd '" + dir.Root().string() + "' && V='" + VANTREL_CLI + "' && " + "{ " + line + "\n}";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_ino;
}

// ---- Files given and written --------------------------------------------------------------

// A plain text longer than one of the slices that decrypt writes, with characters of two and
// three UTF-8 bytes across the slices' ends, comes out whole from every form.
TEST_F(CliFiles, DecryptWritesLongTextsWhole) {
  Text plain;
  for (int i = 0; i < 140000; ++i) plain += i % 3 == 0 ? u'\u00E9' : i % 5 == 0 ? u'\u20AC' : u'o';
  ByteBuffer buffer = platform::CodePage1252().ToBytes(plain);
  clsSkipjack cipher;
  cipher.EncryptByte(buffer, u"shared key");
  const std::pair<const char*, std::string> forms[] = {
      {"base64", engine::EncodeBase64(buffer)},
      {"hex", engine::EncodeHex(buffer)},
      {"raw", std::string(buffer.begin(), buffer.end())},
      {"text", ToUtf8(platform::CodePage1252().ToText(buffer))},
  };
  for (const auto& [format, form] : forms) {
    SCOPED_TRACE(format);
    Write("cipher", form);
    const ProcessResult opened =
        Vantrel({"decrypt", "--format", format, "--pass", "pass:shared key", "--in", Path("cipher"),
                 "--out", Path("plain")});
    ASSERT_EQ(opened.exit_code, 0) << Describe(opened);
    EXPECT_TRUE(Read("plain") == ToUtf8(plain));
  }
}

TEST_F(CliFiles, EmptyKeyTextOnlyWhenAskedFor) {
  Write("empty.txt", "\n");
  const ProcessResult zero_key =
      Vantrel({"encrypt", "--empty-key", "--format", "hex", "--pass", "pass:", "z"});
  ASSERT_EQ(zero_key.exit_code, 0) << Describe(zero_key);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    bool accepted;
  };
  const std::vector<std::string> decrypt = {"decrypt", "--format", "hex", zero_key.out};
  const auto with = [](std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.begin() + 1, more.begin(), more.end());
    return args;
  };
  const Case cases[] = {
      {"encrypt pass:", {"encrypt", "--pass", "pass:", "x"}, "", false},
      {"encrypt env:", {"encrypt", "--pass", "env:VANTREL_EMPTY_KEY", "x"}, "", false},
      {"encrypt file:", {"encrypt", "--pass", "file:" + Path("empty.txt"), "x"}, "", false},
      {"encrypt fd:0", {"encrypt", "--pass", "fd:0"}, "\nplain", false},
      {"encrypt env: asked",
       {"encrypt", "--empty-key", "--pass", "env:VANTREL_EMPTY_KEY", "x"},
       "",
       true},
      {"decrypt pass:", with(decrypt, {"--pass", "pass:"}), "", true},
      {"decrypt env:", with(decrypt, {"--pass", "env:VANTREL_EMPTY_KEY"}), "", false},
      {"decrypt file:", with(decrypt, {"--pass", "file:" + Path("empty.txt")}), "", false},
      {"decrypt file: asked", with(decrypt, {"--empty-key", "--pass", "file:" + Path("empty.txt")}),
       "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessRequest request;
    request.args = c.args;
    request.input = c.input;
    request.env = {{"VANTREL_EMPTY_KEY", ""}};
    const ProcessResult r = RunVantrel(request);
    if (c.accepted) {
      EXPECT_EQ(r.exit_code, 0) << Describe(r);
      continue;
    }
    EXPECT_EQ(r.exit_code, 2) << Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--empty-key"), std::string::npos) << r.err;
  }
}

// ---- Key sources -----------------------------------------------------------------------------

struct PassCase {
  const char* name;
  std::string source;        // the --pass value; "@" stands for the test's directory
  std::string file_content;  // written to key.txt
  std::optional<std::pair<int, std::string>> descriptor;
  std::string input;  // standard input
  std::string expected_key;
};

void PrintTo(const PassCase& c, std::ostream* os) {
  *os << c.name;
}

class CliPassSources : public CliFiles, public ::testing::WithParamInterface<PassCase> {};

TEST_P(CliPassSources, KeyTextComesFromTheSource) {
  const PassCase& c = GetParam();
  Write("key.txt", c.file_content);
  std::string source = c.source;
  if (const auto at = source.find('@'); at != std::string::npos)
    source.replace(at, 1, Root().string());

  ProcessRequest request;
  request.args = {"encrypt", "--format", "hex", "--pass", source};
  if (c.input.empty()) request.args.push_back("plain");
  request.input = c.input;
  request.env = {{"VANTREL_TEST_KEY", "from env"}, {"VANTREL_LINE_KEY", "env key\r\nmore"}};
  request.extra_descriptor = c.descriptor;
  const ProcessResult sealed = RunVantrel(request);
  ASSERT_EQ(sealed.exit_code, 0) << Describe(sealed);

  clsVantrel component;
  const ByteBuffer bytes = *engine::DecodeHex(engine::TrimWhiteSpace(sealed.out, nullptr), nullptr);
  EXPECT_EQ(
      component.Desencriptar(platform::CodePage1252().ToText(bytes), *FromUtf8(c.expected_key)),
      u"plain");
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CliPassSources,
    ::testing::Values(
        PassCase{"pass", "pass:it's a key", "", {}, "", "it's a key"},
        PassCase{
            "pass_utf8", "pass:cl\xC3\xA9 \xE2\x82\xAC", "", {}, "", "cl\xC3\xA9 \xE2\x82\xAC"},
        PassCase{"env", "env:VANTREL_TEST_KEY", "", {}, "", "from env"},
        // env:, file: and fd: share one rule: the first line, without its LF or CRLF.
        PassCase{"env_first_line", "env:VANTREL_LINE_KEY", "", {}, "", "env key"},
        PassCase{"file_first_line_crlf",
                 "file:@/key.txt",
                 "file key\r\nsecond line\n",
                 {},
                 "",
                 "file key"},
        PassCase{"file_without_line_end", "file:@/key.txt", "whole file", {}, "", "whole file"},
        // A byte order mark, as Notepad writes it, is no part of the key text.
        PassCase{"file_byte_order_mark",
                 "file:@/key.txt",
                 "\xEF\xBB\xBF"
                 "cl\xC3\xA9\r\n",
                 {},
                 "",
                 "cl\xC3\xA9"},
        PassCase{"fd_byte_order_mark", "fd:3", "",
                 std::make_pair(3, std::string("\xEF\xBB\xBF"
                                               "fd key\n")),
                 "", "fd key"},
        PassCase{"fd", "fd:3", "", std::make_pair(3, std::string("fd key\r\nignored")), "",
                 "fd key"},
        // On standard input, the first line is the key text and the rest the plain text.
        PassCase{"fd0_shares_stdin", "fd:0", "", {}, "stdin key\nplain", "stdin key"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliFiles, KeyLinesAreBoundedAndTheRestOfStandardInputStaysExact) {
  // file:/dev/zero has no line end at all: refused after 64 KiB instead of filling memory.
  const ProcessResult zero = Vantrel({"encrypt", "--pass", "file:/dev/zero", "x"});
  EXPECT_EQ(zero.exit_code, 2) << Describe(zero);
  EXPECT_NE(zero.err.find("longer than 65536 bytes"), std::string::npos) << zero.err;
  ProcessRequest request;
  request.args = {"encrypt", "--pass", "fd:3", "x"};
  request.extra_descriptor = std::make_pair(3, std::string(70000, 'k'));
  const ProcessResult long_line = RunVantrel(request);
  EXPECT_EQ(long_line.exit_code, 2) << Describe(long_line);
  EXPECT_NE(long_line.err.find("descriptor 3"), std::string::npos) << long_line.err;
  // The bound is on the key text: its line end, LF or CRLF, is not part of it.
  for (const char* end : {"\n", "\r\n"}) {
    Write("longest.key", std::string(65536, 'k') + end);
    const ProcessResult longest =
        Vantrel({"encrypt", "--pass", "file:" + Path("longest.key"), "x"});
    EXPECT_EQ(longest.exit_code, 0) << Describe(longest);
  }
  Write("too-long.key", std::string(65537, 'k') + "\n");
  EXPECT_EQ(Vantrel({"encrypt", "--pass", "file:" + Path("too-long.key"), "x"}).exit_code, 2);

  // Standard input from a file or a pipe: the key line, then a cipher text longer than one read.
  std::string text;
  for (int i = 0; text.size() < 3000; ++i) text += "line " + std::to_string(i) + "\n";
  ByteBuffer buffer(text.begin(), text.end());
  clsSkipjack cipher;
  cipher.EncryptByte(buffer, u"shared key");
  Write("both.txt", "shared key\r\n" + engine::EncodeHex(buffer));
  const std::string redirected = std::string(VANTREL_CLI) + " decrypt --format hex --pass fd:0 < " +
                                 Path("both.txt") + " > " + Path("opened.txt");
  ASSERT_EQ(std::system(redirected.c_str()), 0);
  EXPECT_EQ(Read("opened.txt"), text);
  const ProcessResult piped =
      Vantrel({"decrypt", "--format", "hex", "--pass", "fd:0"}, Read("both.txt"));
  EXPECT_EQ(piped.out, text) << Describe(piped);
  // A batch reads the same pipe again under another name: no byte after the key line is lost.
  ByteBuffer short_buffer{'a', 'b', 'c'};
  cipher.EncryptByte(short_buffer, u"shared key");
  const ProcessResult renamed =
      Vantrel({"decrypt", "--lines", "--format", "hex", "--pass", "fd:0", "--in", "/dev/stdin"},
              "shared key\n" + engine::EncodeHex(short_buffer) + "\n");
  EXPECT_EQ(renamed.out, "abc\n") << Describe(renamed);
}

TEST(Cli, PromptsOnTheTerminalWithoutEchoAskingTwiceOnEncrypt) {
  using testing::RunVantrelOnTerminal;
  // Standard input carries the plain text, as in 'cat notes | vantrel encrypt'.
  const ProcessResult sealed = RunVantrelOnTerminal(
      {"encrypt", "--format", "text"},
      {{"Key text: ", "t0p s3cret\n"}, {"Key text again: ", "t0p s3cret\n"}}, "piped text");
  ASSERT_EQ(sealed.exit_code, 0) << Describe(sealed);
  EXPECT_EQ(sealed.err.find("t0p s3cret"), std::string::npos) << sealed.err;
  clsVantrel component;
  EXPECT_EQ(component.Desencriptar(*FromUtf8(sealed.out), u"t0p s3cret"), u"piped text");

  const ProcessResult opened = RunVantrelOnTerminal({"decrypt", "--format", "text"},
                                                    {{"Key text: ", "t0p s3cret\n"}}, sealed.out);
  ASSERT_EQ(opened.exit_code, 0) << Describe(opened);
  EXPECT_EQ(opened.out, "piped text");
  EXPECT_EQ(opened.err.find("again"), std::string::npos) << opened.err;

  const ProcessResult mismatch = RunVantrelOnTerminal(
      {"encrypt", "typed"}, {{"Key text: ", "one\n"}, {"Key text again: ", "0ne\n"}});
  EXPECT_EQ(mismatch.exit_code, 2) << Describe(mismatch);
  EXPECT_EQ(mismatch.out, "");
  EXPECT_NE(mismatch.err.find("differ"), std::string::npos) << mismatch.err;

  // Enter alone is the empty key text, refused without asking again.
  const ProcessResult empty = RunVantrelOnTerminal({"encrypt", "typed"}, {{"Key text: ", "\n"}});
  EXPECT_EQ(empty.exit_code, 2) << Describe(empty);
  EXPECT_NE(empty.err.find("--empty-key"), std::string::npos) << empty.err;
}

// ---- Output files ----------------------------------------------------------------------------

TEST_F(CliFiles, OutWritesTheResultAndLeavesNothingElse) {
  Write("plain.txt", "from a file\n");
  const ProcessResult sealed = Vantrel(
      {"encrypt", "--pass", "pass:k", "--in", Path("plain.txt"), "--out", Path("sealed.b64")});
  ASSERT_EQ(sealed.exit_code, 0) << Describe(sealed);
  EXPECT_EQ(sealed.out, "");
  const ProcessResult opened = Vantrel(
      {"decrypt", "--pass", "pass:k", "--in", Path("sealed.b64"), "--out", Path("plain.txt")});
  ASSERT_EQ(opened.exit_code, 0) << Describe(opened);
  EXPECT_EQ(Read("plain.txt"), "from a file\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"plain.txt", "sealed.b64"}));
}

// A batch output past the steps in which disk space is taken ahead and writeback started: the
// file holds every byte and no more disk than its size, replaced or (a hard link) written in place.
TEST_F(CliFiles, LargeOutputIsWholeAndKeepsNoSpaceTakenAhead) {
  std::string plain;
  for (int i = 0; plain.size() < (std::size_t{9} << 20); ++i) {
    plain += "line " + std::to_string(i) + " of a large table\n";
  }
  Write("plain.txt", plain);
  Write("linked.txt", "old");
  ASSERT_EQ(link(Path("linked.txt").c_str(), Path("other-name.txt").c_str()), 0);
  const ProcessResult sealed = Vantrel({"encrypt", "--lines", "--pass", "pass:k", "--in",
                                        Path("plain.txt"), "--out", Path("sealed.txt")});
  ASSERT_EQ(sealed.exit_code, 0) << Describe(sealed);
  for (const char* out : {"opened.txt", "linked.txt"}) {
    SCOPED_TRACE(out);
    const ProcessResult opened = Vantrel(
        {"decrypt", "--lines", "--pass", "pass:k", "--in", Path("sealed.txt"), "--out", Path(out)});
    ASSERT_EQ(opened.exit_code, 0) << Describe(opened);
    EXPECT_TRUE(Read(out) == plain);
    struct stat info {};
    ASSERT_EQ(stat(Path(out).c_str(), &info), 0);
    EXPECT_EQ(static_cast<std::size_t>(info.st_size), plain.size());
    EXPECT_LE(static_cast<std::uint64_t>(info.st_blocks) * 512, plain.size() + (1u << 20));
  }
  EXPECT_TRUE(Read("other-name.txt") == plain);
}

TEST_F(CliFiles, FailedOutLeavesNoFileAndKeepsTheOldOne) {
  Write("keep.txt", "old content");
  const ProcessResult sealed = Vantrel({"encrypt", "--format", "hex", "--pass", "pass:k", "x"});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
  };
  const Case cases[] = {
      {"missing directory",
       {"encrypt", "--pass", "pass:k", "--out", Path("missing/out.txt"), "x"},
       2},
      {"decrypt failure, new file",
       {"decrypt", "--format", "hex", "--pass", "pass:wrong", "--out", Path("new.txt"), sealed.out},
       1},
      {"decrypt failure, existing file",
       {"decrypt", "--format", "hex", "--pass", "pass:wrong", "--out", Path("keep.txt"),
        sealed.out},
       1},
      {"bad input, existing file",
       {"encrypt", "--pass", "pass:k", "--out", Path("keep.txt"), "\xFF"},
       2},
      {"out is a directory", {"encrypt", "--pass", "pass:k", "--out", Root().string(), "x"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = Vantrel(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << Describe(r);
    EXPECT_EQ(Entries(), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(Read("keep.txt"), "old content");
  }
}

// Under code page 1252 encrypt reads its text a slice at a time into bytes; under 932 it decodes
// the whole text. Both must refuse alike, in the same order, and leave --out as it was.
TEST_F(CliFiles, EncryptFromAFileRefusesAsTheWholeTextWould) {
  const std::string a100k(100000, 'a');
  Write("invalid.txt", a100k + "\xFF" + "b");
  // U+0E01 is in neither code page.
  Write("lost.txt", a100k + "\xE0\xB8\x81" + "b");
  Write("keep.txt", "old content");
  const struct {
    const char* name;
    std::string in, pass, message;
  } cases[] = {
      {"invalid UTF-8", "invalid.txt", "pass:k",
       "vantrel: the text is not valid UTF-8: the byte at offset 100000 (counting from 0) does "
       "not fit\n"},
      {"the key before the text", "invalid.txt", "env:VANTREL_NO_SUCH_KEY",
       "vantrel: the environment variable VANTREL_NO_SUCH_KEY is not set\n"},
      {"lost character", "lost.txt", "pass:k",
       "vantrel: the text holds U+0E01 '\xE0\xB8\x81' at character 100001 (counting from 1), "
       "which code page CP cannot represent; the cipher would store a substitute such as '?' in "
       "its place. Give --lossy to accept that.\n"},
      {"missing file", "missing.txt", "pass:k",
       "vantrel: cannot open 'PATH': No such file or directory\n"},
  };
  for (const auto& c : cases) {
    for (const std::string page : {"1252", "932"}) {
      SCOPED_TRACE(std::string(c.name) + ", code page " + page);
      const ProcessResult r = Vantrel({"encrypt", "--codepage", page, "--pass", c.pass, "--in",
                                       Path(c.in), "--out", Path("keep.txt")});
      std::string message = std::regex_replace(c.message, std::regex("CP"), page);
      message = std::regex_replace(message, std::regex("PATH"), Path(c.in));
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_EQ(r.err, message);
      EXPECT_EQ(Read("keep.txt"), "old content");
    }
  }
}

// The cipher buffer is written a slice at a time; a text long enough for several slices opens
// again from each form, which holds nothing but the cipher buffer's exact printable form.
TEST_F(CliFiles, EncryptWritesEachFormatWhole) {
  std::string plain;
  for (int i = 0; i < 1500; ++i) plain += i % 7 == 0 ? "\xC3\xA9" : "x";
  Write("plain.txt", plain);
  const std::size_t total = 1512;  // the sealed length of 1,500 characters
  const struct {
    const char* format;
    std::size_t size;
  } forms[] = {{"base64", total / 3 * 4 + 1}, {"hex", 2 * total + 1}, {"raw", total}, {"text", 0}};
  for (const auto& f : forms) {
    SCOPED_TRACE(f.format);
    const ProcessResult sealed = Vantrel({"encrypt", "--format", f.format, "--pass", "pass:k",
                                          "--in", Path("plain.txt"), "--out", Path("cipher")});
    ASSERT_EQ(sealed.exit_code, 0) << Describe(sealed);
    const std::string cipher = Read("cipher");
    if (f.size != 0) {
      EXPECT_EQ(cipher.size(), f.size);
    }
    if (std::string(f.format) == "text") {
      const std::optional<Text> characters = FromUtf8(cipher);
      ASSERT_TRUE(characters.has_value());
      EXPECT_EQ(characters->size(), total);
    }
    const ProcessResult opened =
        Vantrel({"decrypt", "--format", f.format, "--pass", "pass:k", "--in", Path("cipher")});
    EXPECT_EQ(opened.exit_code, 0) << Describe(opened);
    EXPECT_EQ(opened.out, plain);
  }
}

TEST_F(CliFiles, WriteFailingHalfwayLeavesNoPartialFile) {
  Write("keep.txt", "old content");
  for (const bool ignored : {true, false}) {
    for (const char* target : {"keep.txt", "new.txt"}) {
      SCOPED_TRACE(std::string(target) + (ignored ? ", SIGXFSZ ignored" : ", SIGXFSZ default"));
      ProcessRequest request;
      request.args = {"encrypt", "--pass", "pass:k", "--out", Path(target)};
      request.input = std::string(600, 'x');
      request.file_size_limit = 100;
      request.ignore_file_size_signal = ignored;
      const ProcessResult r = RunVantrel(request);
      if (ignored) {
        EXPECT_EQ(r.exit_code, 2) << Describe(r);
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
      } else {
        // The signal's default action ends the tool, which removes its temporary file first.
        EXPECT_EQ(r.exit_code, 128 + SIGXFSZ) << Describe(r);
      }
      EXPECT_EQ(Entries(), std::vector<std::string>{"keep.txt"});
      EXPECT_EQ(Read("keep.txt"), "old content");
    }
  }
}

TEST_F(CliFiles, OutWritesWhereThePathLeads) {
  const auto encrypt_to = [](const std::string& out) {
    return Vantrel({"encrypt", "--format", "hex", "--pass", "pass:k", "--out", out, "new"});
  };
  const auto opens = [this](const std::string& name) {
    return Vantrel({"decrypt", "--format", "hex", "--pass", "pass:k", "--in", Path(name)}).out ==
           "new";
  };
  Write("target.txt", "old");
  fs::create_symlink("target.txt", Root() / "link");
  fs::create_symlink(Root() / "created.txt", Root() / "dangling");
  Write("one.txt", "old");
  fs::create_hard_link(Root() / "one.txt", Root() / "two.txt");

  for (const char* name : {"link", "dangling", "one.txt"}) {
    SCOPED_TRACE(name);
    const ProcessResult r = encrypt_to(Path(name));
    EXPECT_EQ(r.exit_code, 0) << Describe(r);
  }
  // Symlinks stay symlinks, and the files they lead to hold the result.
  EXPECT_TRUE(fs::is_symlink(Root() / "link"));
  EXPECT_TRUE(fs::is_symlink(Root() / "dangling"));
  EXPECT_TRUE(opens("target.txt"));
  EXPECT_TRUE(opens("created.txt"));
  // Hard links stay one file.
  EXPECT_EQ(fs::hard_link_count(Root() / "one.txt"), 2u);
  EXPECT_TRUE(opens("two.txt"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"created.txt", "dangling", "link", "one.txt",
                                                 "target.txt", "two.txt"}));
}

TEST_F(CliFiles, OutWritesDevicesAndPipesDirectly) {
  const ProcessResult to_null = Vantrel({"encrypt", "--pass", "pass:k", "--out", "/dev/null", "x"});
  EXPECT_EQ(to_null.exit_code, 0) << Describe(to_null);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // /dev/stdout leads to the pipe the test reads.
  const ProcessResult to_stdout =
      Vantrel({"decrypt", "--format", "hex", "--pass", "pass:k", "--out", "/dev/stdout",
               Vantrel({"encrypt", "--format", "hex", "--pass", "pass:k", "piped"}).out});
  EXPECT_EQ(to_stdout.exit_code, 0) << Describe(to_stdout);
  EXPECT_EQ(to_stdout.out, "piped");
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));

  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream in(Path("fifo"), std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), {});
  });
  const ProcessResult to_fifo = Vantrel(
      {"encrypt", "--format", "hex", "--pass", "pass:k", "--out", Path("fifo"), "through a fifo"});
  // Should the tool never have opened the FIFO, the reader still ends.
  if (const int writer = open(Path("fifo").c_str(), O_WRONLY | O_NONBLOCK); writer >= 0) {
    close(writer);
  }
  reader.join();
  EXPECT_EQ(to_fifo.exit_code, 0) << Describe(to_fifo);
  EXPECT_EQ(Vantrel({"decrypt", "--format", "hex", "--pass", "pass:k", received}).out,
            "through a fifo");
  EXPECT_TRUE(fs::is_fifo(Root() / "fifo"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"fifo"});
}

TEST_F(CliFiles, OutRefusesTheKeyFileAndWhatTheUserCouldNotWrite) {
  Write("key.txt", "the key\n");
  fs::create_symlink("key.txt", Root() / "key-link");
  for (const char* out : {"key.txt", "key-link"}) {
    SCOPED_TRACE(out);
    const ProcessResult r =
        Vantrel({"encrypt", "--pass", "file:" + Path("key.txt"), "--out", Path(out), "x"});
    EXPECT_EQ(r.exit_code, 2) << Describe(r);
    EXPECT_NE(r.err.find("key file"), std::string::npos) << r.err;
    EXPECT_EQ(Read("key.txt"), "the key\n");
  }
  // The file behind fd:N is the key file as much.
  EXPECT_EQ(Shell(*this, "$V encrypt --pass fd:3 --out key.txt x 3< key.txt 2>/dev/null"), 2);
  EXPECT_EQ(Read("key.txt"), "the key\n");

  // As the shell's '>' would for a user other than root (the tests' root runs the tool as
  // nobody): a read-only file is refused, whatever its directory allows.
  constexpr unsigned kNobody = 65534;
  Write("read-only.txt", "keep me");
  fs::permissions(Path("read-only.txt"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(Root().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(Path("read-only.txt").c_str(), kNobody, kNobody), 0);
  }
  ProcessRequest request;
  request.args = {"encrypt", "--pass", "pass:k", "--out", Path("read-only.txt"), "x"};
  request.user = kNobody;
  const ProcessResult r = RunVantrel(request);
  EXPECT_EQ(r.exit_code, 2) << Describe(r);
  EXPECT_NE(r.err.find("cannot write '" + Path("read-only.txt") + "': Permission denied"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Read("read-only.txt"), "keep me");
  EXPECT_EQ(fs::status(Path("read-only.txt")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(CliFiles, OutKeepsModesAndSameFileInAndOut) {
  Write("notes.txt", "my notes");
  fs::permissions(Path("notes.txt"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  for (const char* command : {"encrypt", "decrypt"}) {
    SCOPED_TRACE(command);
    const ProcessResult r = Vantrel(
        {command, "--pass", "pass:k", "--in", Path("notes.txt"), "--out", Path("notes.txt")});
    EXPECT_EQ(r.exit_code, 0) << Describe(r);
  }
  EXPECT_EQ(Read("notes.txt"), "my notes");
  EXPECT_EQ(fs::status(Path("notes.txt")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Entries(), std::vector<std::string>{"notes.txt"});
}

// Starts the tool with args and its standard streams on /dev/null (standard input on input,
// when given), as user when the tests run as root; it runs in a session of its own, with the
// signals' default actions.
pid_t StartVantrel(const std::vector<std::string>& args, int input = -1,
                   std::optional<unsigned> user = std::nullopt) {
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    // The test ignores SIGPIPE, which a child would inherit.
    signal(SIGPIPE, SIG_DFL);
    const int null = open("/dev/null", O_RDWR);
    dup2(input >= 0 ? input : null, 0), dup2(null, 1), dup2(null, 2);
    // Whatever core limit the tests got, the tool starts with one it could dump under.
    const rlimit core{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &core);
    if (user && geteuid() == 0 && (setgid(*user) != 0 || setuid(*user) != 0)) _exit(126);
    std::vector<std::string> storage{VANTREL_CLI};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// The first file whose name starts with prefix to appear in dir within 30 s.
std::optional<std::string> AwaitFile(int watch, const fs::path& dir, const std::string& prefix) {
  pollfd ready{watch, POLLIN, 0};
  while (poll(&ready, 1, 30000) == 1) {
    alignas(inotify_event) char events[4096];
    const ssize_t got = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && std::string(event->name).rfind(prefix, 0) == 0) {
        return (dir / event->name).string();
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return std::nullopt;
}

TEST_F(CliFiles, InterruptedWriteLeavesNoTemporaryFile) {
  // --lines streams its results into the temporary file while it waits for more input, which
  // the FIFO holds back: the signal comes in the middle of the write, every time.
  ASSERT_EQ(mkfifo(Path("values.fifo").c_str(), 0600), 0);
  for (const int signal_number :
       {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGALRM, SIGXFSZ, SIGRTMIN}) {
    SCOPED_TRACE(strsignal(signal_number));
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(watch, Root().c_str(), IN_CREATE), 0);
    const pid_t pid = StartVantrel({"encrypt", "--lines", "--pass", "pass:k", "--in",
                                    Path("values.fifo"), "--out", Path("sealed.txt")});
    const int values = open(Path("values.fifo").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(values, 0);
    ASSERT_EQ(write(values, "first value\n", 12), 12);
    const std::optional<std::string> temporary = AwaitFile(watch, Root(), ".vantrel-");
    close(watch);
    ASSERT_TRUE(temporary);
    struct stat info;
    ASSERT_EQ(stat(temporary->c_str(), &info), 0);
    // Only the owner may read what may be plain text until it is complete.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    kill(pid, signal_number);
    int status = 0;
    waitpid(pid, &status, 0);
    close(values);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(Entries(), std::vector<std::string>{"values.fifo"});
  }
}

TEST(Cli, KeepsItselfOutOfCoreDumps) {
  // The tool waits for its key line on a pipe the test holds open, running as nobody when the
  // tests run as root, so that its /proc entry shows what it set.
  int key_pipe[2];
  ASSERT_EQ(pipe2(key_pipe, O_CLOEXEC), 0);
  const pid_t pid = StartVantrel({"encrypt", "--pass", "fd:0", "x"}, key_pipe[0], 65534u);
  close(key_pipe[0]);
  const std::string proc = "/proc/" + std::to_string(pid);
  // Not dumpable first, then the core limit, both before the tool reads anything. The look is
  // repeated until it shows, so a slow start on a loaded machine only takes longer; a tool that
  // set neither fails after 30 s.
  const std::string no_core = "Max core file size        0                    0 ";
  std::string limits;
  for (int i = 0; i < 3000 && limits.find(no_core) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(proc + "/limits");
    limits.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(limits.find(no_core), std::string::npos) << limits;
  if (geteuid() == 0) {
    // A process that is not dumpable has its /proc entry owned by root, not by its own user.
    struct stat info;
    ASSERT_EQ(stat((proc + "/status").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
  }
  ASSERT_EQ(write(key_pipe[1], "k\n", 2), 2);
  close(key_pipe[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// ---- As the shell means its names and descriptors ------------------------------------------

TEST_F(CliFiles, OutNamingAnOpenDescriptorWritesThroughIt) {
  struct Case {
    const char* name;
    const char* line;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"appends", "$V encrypt --pass pass:k --out /dev/stdout hi >> r.txt", "old\n", ""},
      {"at its offset",
       "{ echo before; $V encrypt --pass pass:k --out /dev/stdout hi; echo after; } > r.txt",
       "before\n", "after\n"},
      {"/dev/fd/N", "$V encrypt --pass pass:k --out /dev/fd/3 hi 3>> r.txt", "old\n", ""},
      {"/proc/self/fd/N", "$V encrypt --pass pass:k --out /proc/self/fd/1 hi >> r.txt", "old\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("r.txt", "old\n");
    const ino_t inode = InodeOf(Path("r.txt"));
    ASSERT_EQ(Shell(*this, c.line), 0);
    const std::string got = Read("r.txt");
    ASSERT_TRUE(got.starts_with(c.before) && got.ends_with(std::string("\n") + c.after)) << got;
    const std::string cipher = got.substr(
        std::strlen(c.before), got.size() - std::strlen(c.before) - std::strlen(c.after) - 1);
    EXPECT_EQ(Vantrel({"decrypt", "--pass", "pass:k", cipher}).out, "hi");
    EXPECT_EQ(InodeOf(Path("r.txt")), inode);
  }
}

TEST_F(CliFiles, KeyFileNamingStandardInputIsReadAsFdZero) {
  // Whatever standard input is, its first line is the key and the rest the plain text.
  Write("both.txt", "k1\nhello");
  for (const char* line : {"$V encrypt --pass file:/dev/stdin < both.txt > sealed.txt",
                           "cat both.txt | $V encrypt --pass file:/dev/stdin > sealed.txt",
                           "$V encrypt --pass file:/dev/fd/0 < both.txt > sealed.txt"}) {
    SCOPED_TRACE(line);
    ASSERT_EQ(Shell(*this, line), 0);
    const ProcessResult opened = Vantrel({"decrypt", "--pass", "pass:k1"}, Read("sealed.txt"));
    EXPECT_EQ(opened.out, "hello") << Describe(opened);
  }
}

TEST_F(CliFiles, ClosedStandardDescriptorsAreNoFilesOfOurs) {
  // With standard error closed, the output file must not take its number and get the messages
  // that a batch writes while it is open.
  EXPECT_EQ(Shell(*this,
                  "printf 'QQ==\\n' | $V decrypt --lines --keep-going --pass pass:k "
                  "--out out.txt 2>&-"),
            1);
  EXPECT_EQ(Read("out.txt"), "\n");
  ASSERT_EQ(Shell(*this, "$V encrypt --pass pass:k --out sealed-hi.txt hi 2>&-"), 0);
  EXPECT_EQ(Vantrel({"decrypt", "--pass", "pass:k", "--in", Path("sealed-hi.txt")}).out, "hi");
  EXPECT_EQ(Shell(*this, "$V encrypt --pass pass:k --out failed.txt --no-such-option 2>&-"), 2);
  EXPECT_FALSE(fs::exists(Path("failed.txt")));
  // With standard input closed, fd:0 is no key source, nor is the input file's first line.
  Write("in.txt", "not a key\ndata\n");
  EXPECT_EQ(Shell(*this, "$V encrypt --pass fd:0 --in in.txt --out sealed.txt <&- 2>/dev/null"), 2);
  EXPECT_FALSE(fs::exists(Path("sealed.txt")));
}

TEST_F(CliFiles, FifoKeyFileWithoutWriterSaysWhatItWaitsFor) {
  ASSERT_EQ(mkfifo(Path("key.fifo").c_str(), 0600), 0);
  const std::string command = std::string(VANTREL_CLI) +
                              " encrypt --format hex --pass file:" + Path("key.fifo") + " --out " +
                              Path("sealed.txt") + " x 2>&1";
  FILE* tool = popen(command.c_str(), "r");
  ASSERT_NE(tool, nullptr);
  std::string said;
  pollfd ready{fileno(tool), POLLIN, 0};
  // The notice comes after two seconds; thirty is room for a loaded machine.
  while (said.find('\n') == std::string::npos && poll(&ready, 1, 30000) == 1) {
    char chunk[512];
    const ssize_t got = read(fileno(tool), chunk, sizeof chunk);
    if (got <= 0) break;
    said.append(chunk, static_cast<std::size_t>(got));
  }
  const int writer = open(Path("key.fifo").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "fifo key\n", 9), 9);
  close(writer);
  const int status = pclose(tool);
  EXPECT_NE(said.find("waiting for a program to write the key file"), std::string::npos) << said;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(
      Vantrel({"decrypt", "--format", "hex", "--pass", "pass:fifo key", "--in", Path("sealed.txt")})
          .out,
      "x");
}

// A replaced file keeps its owner and group; one that '>' writes though it cannot be replaced by
// a rename is written in place, keeping its inode too. The tests' root runs the tool as nobody
// where a case says so.
TEST_F(CliFiles, OutWritesInPlaceWhereItCannotReplace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of two users";
  constexpr unsigned kNobody = 65534;
  fs::permissions(Root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::create_directory(Root() / "sticky");
  fs::permissions(Root() / "sticky", fs::perms::all | fs::perms::sticky_bit);
  fs::create_directory(Root() / "closed");
  fs::permissions(Root() / "closed", fs::perms::owner_all | fs::perms::others_exec);
  struct Case {
    const char* name;
    std::string file;
    unsigned owner;
    std::optional<unsigned> runs_as;
    bool in_place;
  };
  const Case cases[] = {
      {"another user's file, as root", "theirs.txt", kNobody, std::nullopt, false},
      {"another user's 0666 file", "theirs.txt", 0, kNobody, true},
      {"another user's 0666 file in a sticky directory", "sticky/shared.txt", 0, kNobody, true},
      {"a writable file in a directory nobody may write", "closed/open.txt", 0, kNobody, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.file, "old content that is longer than the result");
    ASSERT_EQ(chown(Path(c.file).c_str(), c.owner, c.owner), 0);
    fs::permissions(Path(c.file), fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::group_write |
                                      fs::perms::others_read | fs::perms::others_write);
    const ino_t inode = InodeOf(Path(c.file));
    ProcessRequest request;
    request.args = {"encrypt", "--format", "hex", "--pass", "pass:k", "--out", Path(c.file), "hi"};
    request.user = c.runs_as;
    const ProcessResult r = RunVantrel(request);
    ASSERT_EQ(r.exit_code, 0) << Describe(r);
    struct stat info {};
    ASSERT_EQ(stat(Path(c.file).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.owner);
    EXPECT_EQ(info.st_gid, c.owner);
    if (c.in_place) {
      EXPECT_EQ(info.st_ino, inode);
    }
    EXPECT_EQ(info.st_mode & 0777, 0666u);
    EXPECT_EQ(Vantrel({"decrypt", "--format", "hex", "--pass", "pass:k", "--in", Path(c.file)}).out,
              "hi");
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"closed", "sticky", "theirs.txt"}));
  EXPECT_EQ(fs::directory_iterator(Root() / "sticky")->path().filename(), "shared.txt");
}

TEST_F(CliFiles, OutFollowsNoLinkTheKernelWouldRefuse) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, whom another user's link must not lead";
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  char on = '0';
  if (!(setting >> on) || on == '0') GTEST_SKIP() << "fs.protected_symlinks is off here";
  constexpr unsigned kNobody = 65534;
  fs::create_directory(Root() / "sticky");
  fs::permissions(Root() / "sticky", fs::perms::all | fs::perms::sticky_bit);
  Write("victim.txt", "root's file");
  for (const char* target : {"victim.txt", "created.txt"}) {
    SCOPED_TRACE(target);
    const fs::path link = Root() / "sticky" / (std::string(target) + ".link");
    fs::create_symlink(Root() / target, link);
    ASSERT_EQ(lchown(link.c_str(), kNobody, kNobody), 0);
    const ProcessResult r = Vantrel({"encrypt", "--pass", "pass:k", "--out", link.string(), "x"});
    EXPECT_EQ(r.exit_code, 2) << Describe(r);
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Read("victim.txt"), "root's file");
  EXPECT_FALSE(fs::exists(Root() / "created.txt"));
}

// ---- The key stays secret --------------------------------------------------------------------

TEST_F(CliFiles, KeyTextNeverAppearsInAnyOutput) {
  const std::string key = "Zq7-very-secret-Kw";
  Write("key.txt", key + "\n");
  const ProcessResult sealed =
      Vantrel({"encrypt", "--format", "text", "--pass", "pass:" + key, "t"});
  const std::vector<std::vector<std::string>> runs = {
      {"encrypt", "--pass", "pass:" + key, "x"},
      {"encrypt", "--format", "text", "--pass", "file:" + Path("key.txt"), "x"},
      {"decrypt", "--format", "text", "--pass", "pass:" + key, sealed.out},
      {"decrypt", "--pass", "pass:" + key, "not*base64"},
      {"decrypt", "--format", "text", "--pass", "pass:" + key + "x", sealed.out},  // wrong key
      {"encrypt", "--pass", key, "x"},                                             // no prefix
      {"encrypt", "--pass", "pass:" + key, "--pass", "pass:" + key, "x"},
      {"encrypt", "--pass=pass:" + key, "--unknown=" + key, "x"},
      {"encrypt", "--pass", "pass:" + key, "x", key},  // a stray argument
      {key, "--pass", "pass:k"},                       // typed where the command goes
      {"help", key},
      {"encrypt", "--pass", "pass:" + key + "\xE4\xB8\xAD", "x"},
      {"encrypt", "--pass", "pass:" + key, "--", "\xE4\xB8\xAD"},
      {"encrypt", "--pass", "pass:" + key, "--out", Path("missing/x"), "x"},
      {"encrypt", "--format", "--pass=pass:" + key, "x"},  // a value left out before --pass
      {"encrypt", "--codepage", "--pass", "pass:" + key, "x"},
  };
  for (const auto& args : runs) {
    const ProcessResult r = Vantrel(args);
    EXPECT_EQ(r.out.find(key), std::string::npos) << Describe(r);
    EXPECT_EQ(r.err.find(key), std::string::npos) << Describe(r);
  }
}

}  // namespace
}  // namespace vantrel
