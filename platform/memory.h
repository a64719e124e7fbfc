#pragma once
// The overlap-safe block copy.
#include <cstddef>

namespace vantrel::platform {

void MoveMemory(void* destination, const void* source, std::size_t length) noexcept;

}  // namespace vantrel::platform
