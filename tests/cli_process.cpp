/*
 * Runs the command-line tool at VANTREL_CLI as a child process and hands back its output and exit
 * code. Both runners make pipes, fork, wire the child's descriptors and exec, then close the
 * child's ends in the parent, let Pump move the data until the outputs end, and only then wait for
 * the child. One runner gives the child plain pipes and no terminal; the other gives it a
 * pseudo-terminal and answers its prompts first.
 */
#include "tests/cli_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace vantrel::testing {
namespace {

// A death by signal is folded into the same number as a shell does it: signal 9 gives 137. A
// status that is neither an exit nor a signal gives -1.
int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The pointers lead into the strings of storage, so it must outlive the result and stay unchanged.
// execv finds the end of the list by the null pointer.
std::vector<char*> Argv(std::vector<std::string>& storage) {
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  return argv;
}

// Close-on-exec drops the child's spare copies at execv; otherwise the tool would hold the write
// end of its own stdin and never see it end. Copies made by dup2 lack the flag and survive.
void MakePipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

// Feeds input to *to and collects from the readable descriptors until all of them end.
void Pump(int& to, std::string_view input, std::vector<std::pair<int, std::string*>> from) {
  std::size_t written = 0;
  // Closing is what tells the child its input is over. Since to is a reference, -1 also marks the
  // caller's descriptor as done; a -1 on entry means there is nothing to feed.
  if (to >= 0 && input.empty()) close(to), to = -1;
  // A blocking write of the whole input would wait for a child that is itself waiting for its
  // full output pipe to be read.
  if (to >= 0) fcntl(to, F_SETFL, fcntl(to, F_GETFL) | O_NONBLOCK);
  while (to >= 0 || !from.empty()) {
    std::vector<pollfd> fds;
    if (to >= 0) fds.push_back({to, POLLOUT, 0});
    for (auto& [fd, sink] : from) fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    // k follows fds, which stays as polled, while i follows from, which shrinks. With {to, out,
    // err} polled and out ending at k = 1, i = 0, err moves to from[0] and is matched with fds[2].
    std::size_t k = 0;
    if (to >= 0) {
      if (fds[k].revents & (POLLOUT | POLLERR | POLLHUP)) {
        const ssize_t put = write(to, input.data() + written, input.size() - written);
        if (put > 0) written += static_cast<std::size_t>(put);
        const bool full = put < 0 && (errno == EAGAIN || errno == EINTR);
        // A full pipe or an interrupted call is tried again after the next poll. Any other error,
        // such as EPIPE from a child that has gone, drops the rest of the input.
        if ((put < 0 && !full) || written == input.size()) close(to), to = -1;
      }
      ++k;
    }
    for (std::size_t i = 0; i < from.size(); ++k) {
      if (fds[k].revents & (POLLIN | POLLERR | POLLHUP)) {
        char chunk[4096];
        const ssize_t got = read(from[i].first, chunk, sizeof chunk);
        if (got > 0) {
          from[i].second->append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          close(from[i].first);
          from.erase(from.begin() + static_cast<long>(i));
          continue;
        }
      }
      ++i;
    }
  }
}

}  // namespace

ProcessResult Vantrel(std::vector<std::string> args, std::string input) {
  ProcessRequest request;
  request.args = std::move(args);
  request.input = std::move(input);
  return RunVantrel(request);
}

std::string Describe(const ProcessResult& r) {
  return "exit " + std::to_string(r.exit_code) + "\nstdout: " + r.out.substr(0, 2000) +
         "\nstderr: " + r.err.substr(0, 2000);
}

ProcessResult RunVantrel(const ProcessRequest& request) {
  // A child that exits before reading its input must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2], extra[2] = {-1, -1};
  MakePipe(in);
  MakePipe(out);
  MakePipe(err);
  if (request.extra_descriptor) MakePipe(extra);
  std::vector<std::string> storage{VANTREL_CLI};
  storage.insert(storage.end(), request.args.begin(), request.args.end());

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Without a controlling terminal, so the tool can never ask on the terminal of whoever runs
    // the tests.
    setsid();
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (request.extra_descriptor) dup2(extra[0], request.extra_descriptor->first);
    for (const auto& [name, value] : request.env) setenv(name.c_str(), value.c_str(), 1);
    if (request.file_size_limit) {
      // Ignored, the signal lets the write fail with EFBIG instead of killing the child.
      signal(SIGXFSZ, request.ignore_file_size_signal ? SIG_IGN : SIG_DFL);
      const rlimit limit{static_cast<rlim_t>(*request.file_size_limit),
                         static_cast<rlim_t>(*request.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (request.address_space_limit) {
      const rlimit limit{static_cast<rlim_t>(*request.address_space_limit),
                         static_cast<rlim_t>(*request.address_space_limit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    // The user id goes last, because after setuid the process may no longer change its groups.
    // When not run as root, the request is passed over and the child keeps the current user.
    if (request.user && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(*request.user) != 0 || setuid(*request.user) != 0) {
        _exit(126);
      }
    }
    std::vector<char*> argv = Argv(storage);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffered output copied from
    // the test process.
    _exit(127);
  }
  // While the parent held these write ends, its reads of the outputs would never come to an end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  ProcessResult result;
  if (request.extra_descriptor) {
    close(extra[0]);
    Pump(extra[1], request.extra_descriptor->second, {});
  }
  Pump(in[1], request.input, {{out[0], &result.out}, {err[0], &result.err}});
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = ExitCode(status);
  return result;
}

ProcessResult RunVantrelOnTerminal(const std::vector<std::string>& args,
                                   const std::vector<TerminalExchange>& exchanges,
                                   const std::optional<std::string>& input) {
  signal(SIGPIPE, SIG_IGN);
  int out[2], in[2] = {-1, -1};
  MakePipe(out);
  if (input) MakePipe(in);
  std::vector<std::string> storage{VANTREL_CLI};
  storage.insert(storage.end(), args.begin(), args.end());
  int master = -1;
  // The child gets the terminal as its controlling one and as descriptors 0, 1 and 2. Its stdout
  // then moves to a pipe, so result.out stays apart from what the terminal shows, which lands in
  // result.err.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    dup2(out[1], 1);
    if (input) dup2(in[0], 0);
    std::vector<char*> argv = Argv(storage);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  if (input) close(in[0]);
  ProcessResult result;
  // Each search starts after the prompt last answered, so two exchanges with the same prompt need
  // it shown twice.
  std::size_t seen = 0;
  for (const TerminalExchange& exchange : exchanges) {
    // Type only once the prompt is shown: the tool flushes pending input when it turns echo off.
    std::size_t at;
    while ((at = result.err.find(exchange.prompt, seen)) == std::string::npos) {
      char chunk[256];
      const ssize_t got = read(master, chunk, sizeof chunk);
      if (got <= 0) break;
      result.err.append(chunk, static_cast<std::size_t>(got));
    }
    // The terminal ended before the prompt came: the remaining exchanges are skipped, and the
    // output and exit code are still collected.
    if (at == std::string::npos) break;
    seen = at + exchange.prompt.size();
    if (write(master, exchange.typed.data(), exchange.typed.size()) !=
        static_cast<ssize_t>(exchange.typed.size())) {
      throw std::runtime_error("typing failed");
    }
  }
  // The terminal ends with EIO once the child is gone, which Pump treats as the end.
  Pump(in[1], input ? *input : std::string_view(), {{out[0], &result.out}, {master, &result.err}});
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = ExitCode(status);
  return result;
}

}  // namespace vantrel::testing
