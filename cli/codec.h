#pragma once
// The printable forms of a cipher buffer: base64 (RFC 4648, with padding) and hexadecimal.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/types.h"

namespace vantrel::cli {

// Where and why a printable form failed to decode; offset counts bytes of the decoder's input.
struct DecodeFailure {
  std::size_t offset = 0;
  std::string reason;
};

std::string EncodeBase64(std::span<const std::uint8_t> bytes);
// Strict: the standard alphabet, padding to a multiple of 4, no white space inside.
std::optional<ByteBuffer> DecodeBase64(std::string_view text, DecodeFailure* failure);

// Lower-case digits.
std::string EncodeHex(std::span<const std::uint8_t> bytes);
// Accepts either case; the number of digits must be even.
std::optional<ByteBuffer> DecodeHex(std::string_view text, DecodeFailure* failure);

// The part of text between its leading and trailing ASCII white space; *skipped receives the
// number of leading bytes cut off, so offsets into the result can be reported against the input.
std::string_view TrimWhiteSpace(std::string_view text, std::size_t* skipped);

}  // namespace vantrel::cli
