#include <string.h>

#include "platform/wipe.h"

namespace vantrel::platform {

void SecureWipe(void* data, std::size_t length) noexcept {
  // An empty vector's data() may be null, which the system function must not see.
  if (data != nullptr && length != 0) explicit_bzero(data, length);
}

}  // namespace vantrel::platform
