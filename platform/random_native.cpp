#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "common/raised_error.h"
#include "common/utf.h"
#include "platform/random_bytes.h"

namespace vantrel::platform {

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

void OnForkInChild(void (*handler)()) {
  pthread_atfork(nullptr, nullptr, handler);
}

}  // namespace vantrel::platform
