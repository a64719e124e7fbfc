// The system random source under threads and forks: every thread and every forked child draws its
// own values, and a child forked while another thread is sealing never hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/random.h"
#include "platform/services.h"
#include "skipjack/clsSkipjack.h"
#include "tests/sanitizer.h"

namespace vantrel::platform {
namespace {

std::vector<float> Draws(int count) {
  std::vector<float> out(count);
  for (float& u : out) u = SystemUniformSource().NextUniform();
  return out;
}

TEST(SystemRandomThreads, EachThreadDrawsItsOwnValues) {
  constexpr int kThreads = 6, kDraws = 2000;
  std::vector<std::vector<float>> draws(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { draws[t] = Draws(kDraws); });
  for (std::thread& thread : threads) thread.join();
  std::set<float> seen;
  for (const auto& own : draws) seen.insert(own.begin(), own.end());
  // 24-bit values: 12,000 draws repeat a few times by chance, not by the thousand.
  EXPECT_GT(seen.size(), static_cast<std::size_t>(kThreads * kDraws - 50));
}

#ifndef _WIN32
// Sealing in a second thread keeps the source busy at the moment of each fork. A child that hangs
// is ended by its alarm and fails the test; the test's CTest time limit bounds the rest.
TEST(SystemRandomThreads, ForksUnderLoadNeitherHangNorRepeat) {
  // The code page is built on its first use; built here, before the second thread, so the forks
  // meet only the random source at work.
  const Services services = SystemServices();
  std::atomic<bool> stop{false};
  std::thread sealer([&] {
#ifdef VANTREL_SANITIZER_ALLOCATOR
    // Under a sanitizer's allocator the second thread only draws, which allocates nothing, so no
    // fork can catch it inside malloc.
    UniformSource& source = SystemUniformSource();
    while (!stop.load(std::memory_order_relaxed)) source.NextUniform();
#else
    clsSkipjack cipher(services);
    while (!stop.load(std::memory_order_relaxed)) {
      ByteBuffer bytes(40, 'x');
      cipher.EncryptByte(bytes, u"clave");
    }
#endif
  });
  // A failed assertion returns from the test; the sealer must be stopped and joined first.
  struct StopAndJoin {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~StopAndJoin() {
      stop = true;
      thread.join();
    }
  } join_sealer{stop, sealer};
  constexpr int kForks = 3000, kDraws = 4;
  std::set<std::vector<float>> seen;
  int failed = 0;
  for (int i = 0; i < kForks && failed == 0; ++i) {
    Draws(1);  // the buffer is full and the parent's next values are fixed
    int fds[2];
    ASSERT_EQ(pipe(fds), 0) << "pipe: " << std::strerror(errno);
    const pid_t child = fork();
    if (child < 0) {
      const int error = errno;
      close(fds[0]);
      close(fds[1]);
      // EAGAIN here is the machine's process limit, not the random source.
      FAIL() << "fork " << i << ": " << std::strerror(error);
    }
    if (child == 0) {
      alarm(20);
      std::vector<float> draws = Draws(kDraws);
      clsSkipjack cipher(services);
      ByteBuffer bytes(20, 'y');
      cipher.EncryptByte(bytes, u"clave");
      const auto size = static_cast<ssize_t>(draws.size() * sizeof(float));
      _exit(write(fds[1], draws.data(), size) == size ? 0 : 1);
    }
    close(fds[1]);
    std::vector<float> from_child(kDraws);
    const auto size = static_cast<ssize_t>(from_child.size() * sizeof(float));
    const ssize_t got = read(fds[0], from_child.data(), size);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != size || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
      ADD_FAILURE() << "child " << i << " failed or hung (status " << status << ")";
    }
    EXPECT_NE(from_child, Draws(kDraws)) << "child " << i << " repeated its parent";
    EXPECT_TRUE(seen.insert(from_child).second) << "child " << i << " repeated another child";
  }
}
#endif

}  // namespace
}  // namespace vantrel::platform
