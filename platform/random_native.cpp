#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "common/raised_error.h"
#include "common/utf.h"
#include "platform/chacha20.h"
#include "platform/random_bytes.h"

namespace vantrel::platform {
namespace {

// A fresh seed from the system after this many bytes bounds what one seed ever produces.
constexpr std::uint64_t kBytesPerSeed = std::uint64_t{1} << 20;

// ChaCha20 with fast key erasure: each fill ends by drawing the next fill's key from the stream,
// so the state a thread keeps cannot reproduce bytes already handed out. The system only seeds it:
// a getrandom call costs as much as some thousand values. Zero-initialised and trivially
// destructible, so reaching it costs no guard and registers nothing per thread.
struct ThreadGenerator {
  std::uint8_t key[32];
  std::uint64_t left;
};
thread_local ThreadGenerator generator;

}  // namespace

void FillRandomBytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw RaisedError(
          0x80070000u | static_cast<std::uint32_t>(errno & 0xFFFF),
          Utf16(std::string("The system random source failed: ") + std::strerror(errno)));
    }
    done += static_cast<std::size_t>(got);
  }
}

void FillThreadRandomBytes(std::span<std::uint8_t> out, bool reseed) {
  ThreadGenerator& own = generator;
  if (reseed || own.left < out.size()) {
    FillRandomBytes(own.key);
    own.left = kBytesPerSeed;
  }
  ChaCha20KeyErasing(own.key, out);
  own.left -= out.size();
}

void OnForkInChild(void (*handler)()) {
  pthread_atfork(nullptr, nullptr, handler);
}

}  // namespace vantrel::platform
