// The system uniform source: 3 cryptographic bytes per number, drawn in bulk from the calling
// thread's own generator, so a draw takes no lock and a fork can never catch one held by another
// thread.
#include "platform/random.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/random_bytes.h"

namespace vantrel::platform {
namespace {

// 672 values; natively the fill and the generator's next key are exactly 32 ChaCha20 blocks, four
// batches of its eight-block kernel.
constexpr std::size_t kBufferBytes = 3 * 672;

// Counts the forks this process came through; a thread's bytes fetched under another count were
// fetched by the parent (or by an earlier generation) and are never handed out.
std::atomic<std::uint32_t> fork_generation{0};

void ForgetInChild() {
  fork_generation.fetch_add(1, std::memory_order_relaxed);
}

struct ThreadBytes {
  std::array<std::uint8_t, kBufferBytes> buffer{};
  std::size_t used = kBufferBytes;
  std::uint32_t generation = 0;
};

// Constant-initialised and trivially destructible, so reaching it costs no guard and no
// registration that a fork could interrupt.
thread_local ThreadBytes thread_bytes;
// A thread-local destructor can run after MinGW's emulated TLS has freed the object's storage.
static_assert(std::is_trivially_destructible_v<ThreadBytes>);

class SystemSource final : public UniformSource {
 public:
  constexpr SystemSource() = default;

  // The draws come from a cryptographic generator; there is nothing to seed from a clock.
  void Reseed() override {}

  float NextUniform() override {
    ThreadBytes& own = thread_bytes;
    std::size_t used = own.used;
    if (used > kBufferBytes - 3 ||
        own.generation != fork_generation.load(std::memory_order_relaxed)) [[unlikely]] {
      used = Refill(own);
    }
    std::uint8_t* p = own.buffer.data() + used;
    const std::uint32_t bits = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
    // Wipe what was handed out, so no copy of a used value stays in memory.
    p[0] = p[1] = p[2] = 0;
    own.used = used + 3;
    return static_cast<float>(bits) * (1.0f / 16777216.0f);
  }

 private:
  // Out of line, so the draw itself keeps to a few registers and saves none.
  [[gnu::noinline]] static std::size_t Refill(ThreadBytes& own) {
    const std::uint32_t generation = fork_generation.load(std::memory_order_relaxed);
    FillThreadRandomBytes(own.buffer, own.generation != generation);
    // Set only once the refill succeeded, so a child whose first refill fails never falls back
    // to the parent's bytes.
    own.generation = generation;
    own.used = 0;
    return 0;
  }
};

// Registers the fork handler before main, while the process has one thread.
const bool fork_handler_registered = (OnForkInChild(&ForgetInChild), true);

constinit SystemSource instance;

}  // namespace

UniformSource& SystemUniformSource() {
  return instance;
}

}  // namespace vantrel::platform
