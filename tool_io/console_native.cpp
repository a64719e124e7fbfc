#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/wipe.h"
#include "tool_io/console.h"

namespace vantrel::tool_io {
namespace {

std::string SystemMessage(int error) {
  return std::strerror(error);
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      const char* name = fd == STDOUT_FILENO   ? "standard output"
                         : fd == STDERR_FILENO ? "standard error"
                                               : "the terminal";
      throw IoError(std::string("cannot write to ") + name + ": " + SystemMessage(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

// The terminal and its settings to put back if a signal ends the prompt while echo is off, and
// the handlers to hand the signal on to (one may remove a temporary file).
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr int kPromptSignalCount = 5;
struct termios g_saved_terminal;
volatile sig_atomic_t g_terminal_fd = -1;
struct sigaction g_previous_actions[kPromptSignalCount];

extern "C" void RestoreTerminalAndReraise(int signal_number) {
  if (g_terminal_fd >= 0) tcsetattr(g_terminal_fd, TCSAFLUSH, &g_saved_terminal);
  for (int i = 0; i < kPromptSignalCount; ++i) {
    if (kPromptSignals[i] == signal_number)
      sigaction(signal_number, &g_previous_actions[i], nullptr);
  }
  // Delivered once this handler returns, to the handler that was there before the prompt.
  ::raise(signal_number);
}

int OpenTerminal() {
  return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

void PrepareStandardStreams() {
  // A closed 0, 1 or 2 would be the number the next open() gets, so an output file would take
  // standard error's place and a message would land in it: each is opened on /dev/null first.
  for (int standard = 0; standard <= 2; ++standard) {
    if (fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = open("/dev/null", standard == 0 ? O_RDONLY : O_WRONLY);
    if (null < 0) _exit(125);
    if (null != standard) {
      dup2(null, standard);
      close(null);
    }
  }
}

void EndProcessOnCrash() {}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.emplace_back(argv[i]);
    // An argument may be a key text (pass:TEXT): the process's own copy, which the process list
    // shows, goes at once.
    platform::SecureWipe(argv[i], std::strlen(argv[i]));
  }
  return args;
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool StandardInputIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

std::string ReadStandardInput() {
  std::string out;
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got == 0) return out;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw IoError("cannot read standard input: " + SystemMessage(errno));
    }
    out.append(chunk, static_cast<std::size_t>(got));
  }
}

void WriteStandardOutput(std::string_view bytes) {
  WriteAll(STDOUT_FILENO, bytes);
}

void WriteStandardError(std::string_view utf8) {
  try {
    WriteAll(STDERR_FILENO, utf8);
  } catch (const IoError&) {
  }
}

bool TerminalAvailable() {
  const int fd = OpenTerminal();
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::optional<std::string> ReadHiddenLine(std::string_view prompt) {
  const int terminal = OpenTerminal();
  if (terminal < 0) throw IoError("cannot open the terminal: " + SystemMessage(errno));
  struct termios saved;
  if (tcgetattr(terminal, &saved) != 0) {
    const int error = errno;
    close(terminal);
    throw IoError("cannot read the terminal settings: " + SystemMessage(error));
  }
  struct termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;

  // Ctrl-C or a hang-up while echo is off must not leave the user's terminal without echo.
  g_saved_terminal = saved;
  g_terminal_fd = terminal;
  struct sigaction restore {};
  restore.sa_handler = RestoreTerminalAndReraise;
  sigemptyset(&restore.sa_mask);
  for (int i = 0; i < kPromptSignalCount; ++i) {
    sigaction(kPromptSignals[i], &restore, &g_previous_actions[i]);
  }

  std::string line;
  line.reserve(256);
  bool ended = false;
  int failure = 0;
  // Echo goes off before the prompt shows, so nothing typed after the prompt is flushed or shown.
  if (tcsetattr(terminal, TCSAFLUSH, &quiet) != 0) {
    failure = errno;
  } else {
    try {
      WriteAll(terminal, prompt);
    } catch (const IoError&) {
      failure = EIO;
    }
    while (failure == 0) {
      char c;
      const ssize_t got = read(terminal, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        failure = errno;
        break;
      }
      if (got == 0) {
        ended = true;
        break;
      }
      if (c == '\n') break;
      platform::AppendWiping(line, c);
    }
    tcsetattr(terminal, TCSAFLUSH, &saved);
  }
  for (int i = 0; i < kPromptSignalCount; ++i) {
    sigaction(kPromptSignals[i], &g_previous_actions[i], nullptr);
  }
  g_terminal_fd = -1;
  close(terminal);

  if (failure != 0) {
    platform::WipeString(line);
    throw IoError("cannot read the key text from the terminal: " + SystemMessage(failure));
  }
  if (ended && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::optional<std::string> result(std::move(line));
  platform::WipeString(line);
  return result;
}

void KeepMemoryPrivate() {
  // Not dumpable also keeps the user's other processes from attaching; the zero limit stops the
  // file dump that fs.suid_dumpable = 2 would still write of a process that is not dumpable.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

}  // namespace vantrel::tool_io
