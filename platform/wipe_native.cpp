#include <string.h>

#include "platform/wipe.h"

namespace vantrel::platform {

void SecureWipe(void* data, std::size_t length) noexcept {
  explicit_bzero(data, length);
}

}  // namespace vantrel::platform
