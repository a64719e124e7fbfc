// The overlap-safe move through kernel32's RtlMoveMemory. The SDK headers turn RtlMoveMemory and
// MoveMemory into macros for memmove, so the import is declared here by hand.
#include <windows.h>
#undef MoveMemory
#undef RtlMoveMemory

#include "platform/memory.h"

extern "C" __declspec(dllimport) void WINAPI
    RtlMoveMemory(void* destination, const void* source, SIZE_T length);

namespace vantrel::platform {

void MoveMemory(void* destination, const void* source, std::size_t length) noexcept {
  RtlMoveMemory(destination, source, length);
}

}  // namespace vantrel::platform
