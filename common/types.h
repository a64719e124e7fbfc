#pragma once
// The shared types of the library: texts as clients exchange them and byte buffers.
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

// A counted UTF-16 string; it may hold U+0000. A null text from a client is the empty text.
using Text = std::u16string;

// A zero-based, resizable byte array, passed by reference where operations rewrite it.
using ByteBuffer = std::vector<std::uint8_t>;

}  // namespace vantrel
