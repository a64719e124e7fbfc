/*
 * Hands the copy to std::memmove, so source and destination may overlap.
 */
#include <cstring>

#include "platform/memory.h"

namespace vantrel::platform {

void MoveMemory(void* destination, const void* source, std::size_t length) noexcept {
  std::memmove(destination, source, length);
}

}  // namespace vantrel::platform
