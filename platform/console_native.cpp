/*
 * Gives a command-line tool its arguments, environment and standard streams through POSIX calls,
 * raising IoError when a stream fails. Both output functions go through WriteAll, but the one for
 * standard error drops the failure. The hidden prompt turns terminal echo off for one line and
 * shares the saved settings with a signal handler through two globals. Those globals must be
 * filled before the handler is installed and stay valid until the old handlers are back.
 */
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/wipe.h"

namespace vantrel::platform {
namespace {

std::string SystemMessage(int error) {
  return std::strerror(error);
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      throw IoError("cannot write to " +
                    std::string(fd == STDOUT_FILENO ? "standard output" : "standard error") + ": " +
                    SystemMessage(errno));
    }
    // write may take fewer bytes than offered: if 4 of 10 go out, the next round sends the
    // remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

// The terminal settings to put back if a signal ends the prompt while echo is off.
struct termios g_saved_terminal;
volatile sig_atomic_t g_terminal_saved = 0;

// Without the reset to SIG_DFL the raised signal would only enter this handler again.
extern "C" void RestoreTerminalAndReraise(int signal_number) {
  if (g_terminal_saved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_terminal);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

void PrepareStandardStreams() {}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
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

// Swallowing the error matters to ReadHiddenLine: an exception while the prompt is shown would
// skip putting echo and the signal handlers back.
void WriteStandardError(std::string_view utf8) {
  try {
    WriteAll(STDERR_FILENO, utf8);
  } catch (const IoError&) {
  }
}

std::optional<std::string> ReadHiddenLine(std::string_view prompt) {
  struct termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) {
    throw IoError("cannot read the terminal settings: " + SystemMessage(errno));
  }
  struct termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // ECHONL still shows the newline, so output after Enter starts on a fresh line.
  quiet.c_lflag |= ECHONL;

  // Ctrl-C or a hang-up while echo is off must not leave the user's terminal without echo.
  g_saved_terminal = saved;
  g_terminal_saved = 1;
  struct sigaction restore {};
  restore.sa_handler = RestoreTerminalAndReraise;
  sigemptyset(&restore.sa_mask);
  const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
  struct sigaction previous[5];
  for (int i = 0; i < 5; ++i) sigaction(kSignals[i], &restore, &previous[i]);

  std::string line;
  line.reserve(256);
  bool ended = false;
  int failure = 0;
  // Echo goes off before the prompt shows, so nothing typed after the prompt is flushed or shown.
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
    // Kept rather than thrown here, so the old signal handlers are restored first.
    failure = errno;
  } else {
    WriteStandardError(prompt);
    for (;;) {
      char c;
      const ssize_t got = read(STDIN_FILENO, &c, 1);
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
      AppendWiping(line, c);
    }
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  }
  // Only after the echo is back, so a signal before this point still meets the handler that
  // restores it.
  for (int i = 0; i < 5; ++i) sigaction(kSignals[i], &previous[i], nullptr);
  g_terminal_saved = 0;

  if (failure != 0) {
    WipeString(line);
    throw IoError("cannot read the key text from the terminal: " + SystemMessage(failure));
  }
  // No value means input ended before a character came; a bare Enter gives an empty string, and
  // text cut off by end of input is returned.
  if (ended && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::optional<std::string> result(std::move(line));
  WipeString(line);
  return result;
}

}  // namespace vantrel::platform
