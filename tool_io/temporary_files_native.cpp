#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "tool_io/temporary_files.h"

namespace vantrel::tool_io {
namespace {

// The temporary files that a signal must remove before the process dies: fixed slots, so the
// handler touches nothing but async-signal-safe state.
constexpr std::size_t kSlots = 8;
char g_temporary_paths[kSlots][PATH_MAX];
volatile sig_atomic_t g_slot_used[kSlots];
// Temporary files being created or removed, in any thread. A signal sent to the process may be
// handled by another thread than the one at work, which holds the signals off only for itself.
std::atomic<int> g_changing{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");

// Every signal whose default action ends the process, the real-time ones too (added at run time).
// SIGKILL and SIGSTOP cannot be caught; the faults are caught but never blocked, since a fault
// raised while blocked ends the process with no handler run.
constexpr int kAsynchronousSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM, SIGUSR1,
    SIGUSR2,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
};
constexpr int kFaultSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP};

sigset_t AsynchronousSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kAsynchronousSignals) sigaddset(&set, signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    sigaddset(&set, signal_number);
  }
  return set;
}

void RemoveTemporaryFilesAndRaise(int signal_number) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (g_slot_used[i]) unlink(g_temporary_paths[i]);
  }
  ::signal(signal_number, SIG_DFL);
  // The signal is blocked while its handler runs; unblocked, the raise takes effect at once.
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
  ::raise(signal_number);
}

extern "C" void RemoveTemporaryFilesAndDie(int signal_number) {
  // The thread at work cannot be interrupted by this handler, so it finishes its file and slot.
  while (g_changing.load() != 0) {
  }
  RemoveTemporaryFilesAndRaise(signal_number);
}

// A fault comes from the faulting thread itself, which may be the one at work: waiting for it
// would never end.
extern "C" void RemoveTemporaryFilesAfterFault(int signal_number) {
  RemoveTemporaryFilesAndRaise(signal_number);
}

void InstallCleanupHandler(int signal_number, const sigset_t& blocked_meanwhile,
                           void (*handler)(int)) {
  // A signal the process ignores (SIGHUP under nohup, say) or handles otherwise stays so.
  struct sigaction current {};
  if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction cleanup {};
  cleanup.sa_handler = handler;
  cleanup.sa_mask = blocked_meanwhile;
  sigaction(signal_number, &cleanup, nullptr);
}

// Installed once.
void InstallCleanupHandlers() {
  static const bool installed = [] {
    const sigset_t set = AsynchronousSignalSet();
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      if (sigismember(&set, signal_number) == 1) {
        InstallCleanupHandler(signal_number, set, RemoveTemporaryFilesAndDie);
      }
    }
    for (int signal_number : kFaultSignals) {
      InstallCleanupHandler(signal_number, set, RemoveTemporaryFilesAfterFault);
    }
    return true;
  }();
  (void)installed;
}

}  // namespace

CleanupSignalsBlocked::CleanupSignalsBlocked() {
  const sigset_t set = AsynchronousSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
  g_changing.fetch_add(1);
}

CleanupSignalsBlocked::~CleanupSignalsBlocked() {
  g_changing.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void ForgetTemporary(const std::string& path) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (g_slot_used[i] && path == g_temporary_paths[i]) g_slot_used[i] = 0;
  }
}

// Creates the temporary file, mode 0600, in directory and enters it in a free slot.
int CreateTemporary(const std::string& directory, std::string& path) {
  InstallCleanupHandlers();
  path = directory + "/.vantrel-XXXXXX";
  CleanupSignalsBlocked blocked;
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return fd;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (!g_slot_used[i] && path.size() < PATH_MAX) {
      std::memcpy(g_temporary_paths[i], path.c_str(), path.size() + 1);
      g_slot_used[i] = 1;
      break;
    }
  }
  return fd;
}

void RemoveTemporary(const std::string& path) noexcept {
  CleanupSignalsBlocked blocked;
  unlink(path.c_str());
  ForgetTemporary(path);
}

}  // namespace vantrel::tool_io
