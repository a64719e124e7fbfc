// The --pass sources on any content: pass:, env:, file: and fd: give the key text the tool
// documents (the first line, without its LF or CRLF, for all but pass:), any other
// source is a usage error, and nothing but the tool's own errors is ever raised.
//
// Input: byte 0 picks the command, the flags and the source; the rest is its content.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/errors.h"
#include "cli/key_text.h"
#include "common/utf.h"
#include "engine/key_rules.h"
#include "fuzz/fuzz_check.h"
#include "tool_io/io_error.h"

namespace {

const std::string& KeyFile() {
  static const std::string path = [] {
    char name[] = "/tmp/vantrel-pass-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    FUZZ_CHECK(fd >= 0);
    close(fd);
    std::atexit([] { unlink(KeyFile().c_str()); });
    return std::string(name);
  }();
  return path;
}

std::string FirstLine(const std::string& content) {
  std::string line = content.substr(0, content.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A key file or descriptor may start with the byte order mark an editor saves; it is no part of
// the key text.
std::string WithoutByteOrderMark(std::string line) {
  if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
  return line;
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    FUZZ_CHECK(n > 0);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  using namespace vantrel::cli;
  // A pipe holds 64 KiB before a writer blocks; the key line is the part that matters.
  if (size < 1 || size > 60000) return 0;
  const std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
  Options options;
  options.command = data[0] & 1 ? Command::kDecrypt : Command::kEncrypt;
  options.lossy = data[0] & 2;
  options.empty_key = data[0] & 4;
  std::optional<std::string> expected;
  int pipe_ends[2] = {-1, -1};
  switch ((data[0] >> 3) % 5) {
    case 0:
      options.pass = "pass:" + content;
      expected = content;
      break;
    case 1:
      if (content.find('\0') != std::string::npos) return 0;
      setenv("VANTREL_FUZZ_KEY", content.c_str(), 1);
      options.pass = "env:VANTREL_FUZZ_KEY";
      expected = FirstLine(content);
      break;
    case 2: {
      const int fd = open(KeyFile().c_str(), O_WRONLY | O_TRUNC);
      FUZZ_CHECK(fd >= 0);
      WriteAll(fd, content);
      close(fd);
      options.pass = "file:" + KeyFile();
      expected = FirstLine(WithoutByteOrderMark(content));
      break;
    }
    case 3:
      FUZZ_CHECK(pipe(pipe_ends) == 0);
      WriteAll(pipe_ends[1], content);
      close(pipe_ends[1]);
      options.pass = "fd:" + std::to_string(pipe_ends[0]);
      expected = FirstLine(WithoutByteOrderMark(content));
      break;
    default:
      // Any other source text; those that read a path or a descriptor are left to the cases above.
      if (content.rfind("file:", 0) == 0 || content.rfind("fd:", 0) == 0) return 0;
      options.pass = content;
      break;
  }

  Text key;
  std::string standard_input_rest;
  try {
    ReadKeyText(options, key, standard_input_rest);
    // An empty key text (or one of U+0000 only) comes back as the one-character U+0000, which
    // has its all-zero schedule and never means "the key remembered".
    if (expected) {
      const std::optional<Text> want = FromUtf8(*expected);
      FUZZ_CHECK(want == key || (want && engine::IsEmptyKey(*want) && key == Text(1, u'\0')));
    }
    if (engine::IsEmptyKey(key)) {
      FUZZ_CHECK(options.empty_key ||
                 (options.command == Command::kDecrypt && *options.pass == "pass:"));
    }
  } catch (const UsageError&) {
  } catch (const InputError&) {
  } catch (const tool_io::IoError&) {
  }
  if (pipe_ends[0] >= 0) close(pipe_ends[0]);
  return 0;
}
