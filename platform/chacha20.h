#pragma once
// ChaCha20 (20 rounds, 64-bit block counter from 0, all-zero 64-bit nonce) as the generator of
// the thread's random bytes, with fast key erasure: the stream that fills the output also gives
// the next key, so the key kept afterwards cannot reproduce the bytes handed out.
#include <cstdint>
#include <span>

namespace vantrel::platform {

// Fills out with the first out.size() bytes of the stream under key, then replaces key with the
// 32 stream bytes that follow. Every intermediate copy of the key and the stream is wiped.
// Constant-time (additions, rotations and XORs only). Cost: out.size() + 32 bytes of stream in
// batches of eight 64-byte blocks side by side, on x86-64 about 2.2 cycles per byte with AVX2
// (chosen at run time) and 3.5 with SSE2 alone (BM_ChaCha20Refill). out.size() must stay below
// 256 GiB, the 32-bit block counter's reach.
void ChaCha20KeyErasing(std::span<std::uint8_t, 32> key, std::span<std::uint8_t> out) noexcept;

}  // namespace vantrel::platform
