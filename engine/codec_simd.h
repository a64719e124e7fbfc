#pragma once
// The vector loops of the base64 codec, for the bulk of a value; engine/codec.cpp does the rest
// (the last groups, the padding and every message) in portable code.
#include <cstddef>
#include <cstdint>

namespace vantrel::engine::simd {

// Decodes groups of digits from in (digits of them, a multiple of 4, none of them padding) into
// out, which has room for out_room bytes; stops where the vector loop cannot go on (too few digits
// or too little room left for a whole store). Returns the digits decoded, a multiple of 4; *bad
// becomes true when a digit outside the alphabet was seen, and then what was written is not used.
std::size_t DecodeBase64Sse(const char* in, std::size_t digits, std::uint8_t* out,
                            std::size_t out_room, bool* bad);
std::size_t DecodeBase64Avx2(const char* in, std::size_t digits, std::uint8_t* out,
                             std::size_t out_room, bool* bad);

// Encodes whole groups of 3 bytes of in (n of them) to out; returns the bytes encoded, a multiple
// of 3, having written 4 digits for every 3.
std::size_t EncodeBase64Sse(const std::uint8_t* in, std::size_t n, char* out);
std::size_t EncodeBase64Avx2(const std::uint8_t* in, std::size_t n, char* out);

// Whether this build has the loops and this processor runs them.
bool SseUsable();
bool Avx2Usable();

}  // namespace vantrel::engine::simd
