#pragma once
// The operating system's cryptographic random bytes (getrandom natively), and a fast per-thread
// generator over them.
#include <cstdint>
#include <span>

namespace vantrel::platform {

// Fills the whole span or raises a RaisedError.
void FillRandomBytes(std::span<std::uint8_t> out);

// Fills the whole span from the calling thread's own generator, which FillRandomBytes seeds; with
// reseed (after a fork) it takes a fresh seed first. Raises what FillRandomBytes raises.
void FillThreadRandomBytes(std::span<std::uint8_t> out, bool reseed);

// Registers a function that runs in a forked child, so buffered random values are never reused
// by both parent and child. A no-op where processes do not fork.
void OnForkInChild(void (*handler)());

}  // namespace vantrel::platform
