#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "common/raised_error.h"
#include "common/utf.h"
#include "platform/random_bytes.h"

namespace vantrel::platform {

void FillRandomBytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, ULONG_MAX));
    const NTSTATUS status =
        BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      throw RaisedError(static_cast<std::uint32_t>(HRESULT_FROM_NT(status)),
                        u"The system random source failed (status " +
                            Utf16Number(static_cast<long long>(static_cast<ULONG>(status))) + u")");
    }
    done += chunk;
  }
}

// The system's preferred generator already runs in the process, per processor, without a system
// call, so it serves as the thread's generator.
void FillThreadRandomBytes(std::span<std::uint8_t> out, bool) {
  FillRandomBytes(out);
}

// Windows processes do not fork, so no buffered value can be shared with a child.
void OnForkInChild(void (*)()) {}

}  // namespace vantrel::platform
