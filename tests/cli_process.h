#pragma once
// Runs the real vantrel binary as a child process, the way a shell would, and collects what it
// writes. POSIX only: the Windows build runs its command-line tests through its own runner.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/scratch_directory.h"

namespace vantrel::testing {

struct ProcessResult {
  int exit_code = -1;  // the exit status, or 128 + signal when the child was killed
  std::string out;
  std::string err;
};

struct ProcessRequest {
  std::vector<std::string> args;  // after the program name
  std::string input;              // fed to standard input, which is a pipe, never a terminal
  std::vector<std::pair<std::string, std::string>> env;  // added to the environment
  // A further pipe carrying these bytes, seen by the child as descriptor first.
  std::optional<std::pair<int, std::string>> extra_descriptor;
  // When set, the child may write files of at most this many bytes (writes beyond fail).
  std::optional<long> file_size_limit;
  // With a file size limit: SIGXFSZ ignored, so a write past it fails with EFBIG; else the
  // signal's default action, which ends the process.
  bool ignore_file_size_signal = true;
  // When set, the child's address space is at most this many bytes (RLIMIT_AS).
  std::optional<long> address_space_limit;
  // When set (and the tests run as root), the child runs as this user and group id.
  std::optional<unsigned> user;
};

// The child runs in a session of its own, without a controlling terminal.
ProcessResult RunVantrel(const ProcessRequest& request);

// RunVantrel with these arguments and standard input, nothing else.
ProcessResult Vantrel(std::vector<std::string> args, std::string input = {});

// The exit status and the first 2,000 bytes of each output, for a failing check's message.
std::string Describe(const ProcessResult& r);

// What the terminal shows and what is typed in answer.
struct TerminalExchange {
  std::string prompt;
  std::string typed;
};

// Runs vantrel with a pseudo-terminal as its controlling terminal and standard error; standard
// output is a pipe, and so is standard input when input is given (else the terminal too). For
// each exchange it waits for the prompt and types the answer; everything the terminal showed is
// returned in err.
ProcessResult RunVantrelOnTerminal(const std::vector<std::string>& args,
                                   const std::vector<TerminalExchange>& exchanges,
                                   const std::optional<std::string>& input = std::nullopt);

}  // namespace vantrel::testing
