/*
 * Wipes through SecureZeroMemory, whose writes the compiler may not drop.
 */
#include <windows.h>

#include "platform/wipe.h"

namespace vantrel::platform {

void SecureWipe(void* data, std::size_t length) noexcept {
  SecureZeroMemory(data, length);
}

}  // namespace vantrel::platform
