#pragma once
// The operating system's cryptographic random bytes (getrandom natively).
#include <cstdint>
#include <span>

namespace vantrel::platform {

// Fills the whole span or raises a RaisedError.
void FillRandomBytes(std::span<std::uint8_t> out);

// Registers a function that runs in a forked child, so buffered random values are never reused
// by both parent and child. A no-op where processes do not fork.
void OnForkInChild(void (*handler)());

}  // namespace vantrel::platform
