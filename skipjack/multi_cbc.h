#pragma once
// CBC decryption of many independent cipher buffers at once. A buffer of one or two dozen blocks
// gives a chain too short to fill the transform's widest kernel by itself, so its groups take
// their blocks across buffers, and short buffers open as fast per byte as long ones.
#include <cstdint>
#include <span>

#include "skipjack/skipjack_block.h"

namespace vantrel::skipjack {

// Decrypts each buffer in place as its own chain from an all-zero chaining value, with big-endian
// words, exactly as DecryptCbc opens it alone; 12 * kWideLanes blocks at a time through the
// transform's DecryptMany, taken in buffer order.
// Every buffer's size must be a multiple of 8.
void DecryptCbcMany(const BlockTransform& transform,
                    std::span<const std::span<std::uint8_t>> buffers) noexcept;

}  // namespace vantrel::skipjack
