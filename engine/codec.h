#pragma once
// The printable forms of a cipher buffer: base64 (RFC 4648, with padding) and hexadecimal.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/types.h"

namespace vantrel::engine {

// Where and why a printable form failed to decode; offset counts bytes of the decoder's input.
struct DecodeFailure {
  std::size_t offset = 0;
  std::string reason;
};

std::string EncodeBase64(const ByteBuffer& bytes);
// Appends the base64 form of bytes to out, with no buffer of its own.
void AppendBase64(std::span<const std::uint8_t> bytes, std::string& out);
// Strict: the standard alphabet, padding to a multiple of 4, no white space inside.
std::optional<ByteBuffer> DecodeBase64(std::string_view text, DecodeFailure* failure);
// The same into out, which keeps its capacity from value to value (a batch's inner loop); on
// failure out's bytes are unspecified.
bool DecodeBase64(std::string_view text, ByteBuffer& out, DecodeFailure* failure);

// Lower-case digits.
std::string EncodeHex(const ByteBuffer& bytes);
void AppendHex(std::span<const std::uint8_t> bytes, std::string& out);
// Accepts either case; the number of digits must be even.
std::optional<ByteBuffer> DecodeHex(std::string_view text, DecodeFailure* failure);
bool DecodeHex(std::string_view text, ByteBuffer& out, DecodeFailure* failure);

// The ways base64 is decoded and encoded, all giving the same bytes, digits and failures: portable
// code, 128-bit vectors (SSSE3), 256-bit vectors (AVX2). The widest the processor has is used.
enum class CodecPath { kPortable, kSse, kAvx2 };
bool CodecPathUsable(CodecPath path);
CodecPath ActiveCodecPath();
// Makes every later call take path (nothing: the widest usable again), so tests and the fuzzer
// can hold each path to the portable one. Returns false, changing nothing, when path is not usable
// here. Not for use while other threads are coding.
bool ForceCodecPath(std::optional<CodecPath> path);

// The part of text between its leading and trailing ASCII white space; *skipped receives the
// number of leading bytes cut off, so offsets into the result can be reported against the input.
std::string_view TrimWhiteSpace(std::string_view text, std::size_t* skipped);

}  // namespace vantrel::engine
