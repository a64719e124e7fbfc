// Code pages under threads and forks: a child forked while another thread of its parent is building
// a code page's tables for the first time uses that code page and never hangs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "platform/code_pages.h"
#include "tests/sanitizer.h"

namespace vantrel::platform {
namespace {

// Each code page is built once per process, so the builder walks every page while the main thread
// forks without pause and waits for its children only afterwards: forks land inside the first
// builds, ICU's own first start among them. Each build waits for the first fork of its page, so a
// loaded machine that keeps the forking thread off the processor cannot let every build pass
// unforked. A child that hangs is ended by its alarm and fails the test; the test's CTest time
// limit bounds the rest.
TEST(CodePageForks, ChildForkedDuringAFirstBuildUsesThePage) {
#ifdef VANTREL_SANITIZER_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's own allocator can hang a child forked mid-allocation";
#endif
  const auto pages = SupportedCodePages();
  std::atomic<int> building{-1};
  std::atomic<int> forked{-1};  // the page of the latest child
  std::atomic<bool> done{false};
  std::atomic<bool> forking_over{false};
  std::vector<std::pair<pid_t, unsigned>> children;
  std::thread builder([&] {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      building = static_cast<int>(i);
      while (forked.load() < static_cast<int>(i) && !forking_over.load()) std::this_thread::yield();
      FindCodePage(pages[i]);
    }
    done = true;
  });
  int fork_error = 0;
  while (!done && children.size() < 400) {
    const int index = building.load();
    if (index < 0) continue;
    const pid_t child = fork();
    if (child == 0) {
      // Room for a loaded machine: only a child that waits on a lock for ever takes this long.
      alarm(60);
      const AnsiCodePage* page = FindCodePage(pages[index]);
      _exit(page != nullptr && page->ToBytes(u"A1") == ByteBuffer{'A', '1'} ? 0 : 1);
    }
    if (child < 0) {
      // The builder is joined and the children reaped before the test reports this.
      fork_error = errno;
      break;
    }
    children.emplace_back(child, pages[index]);
    forked = index;
  }
  forking_over = true;
  builder.join();
  // EAGAIN here is the machine's process limit, not the code pages.
  EXPECT_EQ(fork_error, 0) << "fork: " << std::strerror(fork_error);
  EXPECT_FALSE(children.empty());
  for (const auto& [child, codepage] : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "child forked while code page " << codepage << " was being built "
        << (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM ? "hung" : "failed") << " (status "
        << status << ")";
  }
}

// Threads racing to build the same code page first all get the one table that was published.
TEST(CodePageForks, ThreadsRacingToBuildShareOnePage) {
  constexpr unsigned kCodePage = 936;
  std::vector<const AnsiCodePage*> found(6);
  std::vector<std::thread> threads;
  for (auto& page : found) threads.emplace_back([&page] { page = FindCodePage(kCodePage); });
  for (std::thread& thread : threads) thread.join();
  for (const AnsiCodePage* page : found) EXPECT_EQ(page, FindCodePage(kCodePage));
  EXPECT_EQ(found[0]->ToBytes(u"A"), ByteBuffer{'A'});
}

}  // namespace
}  // namespace vantrel::platform
