#pragma once
// Cipher buffers opened to UTF-8 plain texts, one or many at a time: what libvantrel and the
// database functions hand their callers. Under a double-byte code page a buffer is read as the DLL
// reads a cipher text, as characters of the code page first, since bytes to characters and back
// is not always the same bytes there.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/types.h"
#include "component/clsVantrel.h"
#include "platform/services.h"

namespace vantrel::engine {

// Opens one cipher buffer on object under key (already checked: engine/key_rules.h) and returns
// the plain text as UTF-8. Raises the RaisedError that Desencriptar raises for that value.
std::string OpenToUtf8(clsVantrel& object, const platform::AnsiCodePage& ansi,
                       std::span<const std::uint8_t> cipher, const Text& key);

// One value's result of OpenManyToUtf8: error 0 and the plain text, or the error's number and
// its description as UTF-8.
struct Utf8Outcome {
  std::uint32_t error = 0;
  std::string text;
};

// Opens every buffer as OpenToUtf8 would, each value alone: a failing value does not stop the
// others. jobs: threads (0: one per core; at most kMostJobs, see CheckedJobs), each with a cipher
// object of its own made from services. Raises only what stops the whole call (lack of memory).
std::vector<Utf8Outcome> OpenManyToUtf8(platform::Services services,
                                        std::span<const std::span<const std::uint8_t>> ciphers,
                                        const Text& key, unsigned jobs);

}  // namespace vantrel::engine
