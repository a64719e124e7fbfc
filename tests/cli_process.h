#pragma once
// Runs the real vantrel binary as a child process, the way a shell would, and collects what it
// writes. POSIX only: the Windows build runs its command-line tests through its own runner.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
};

ProcessResult RunVantrel(const ProcessRequest& request);

// A fresh directory under /tmp for one test's files, removed with everything in it at the end.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  std::string Path(const std::string& name) const;
  void Write(const std::string& name, const std::string& content) const;
  std::string Read(const std::string& name) const;
  std::size_t EntryCount() const;

 private:
  std::string dir_;
};

// Runs vantrel with a pseudo-terminal as standard input and standard error (standard output
// stays a pipe), waits for prompt, types typed, and returns everything the terminal showed
// in err.
ProcessResult RunVantrelOnTerminal(const std::vector<std::string>& args, const std::string& prompt,
                                   const std::string& typed);

}  // namespace vantrel::testing
