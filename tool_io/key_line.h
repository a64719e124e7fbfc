#pragma once
// The block step shared by the native and Windows readers of a key line, so both split a block
// at its first LF, bound the line and word a line past the bound the same way.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/wipe.h"

namespace vantrel::tool_io {

enum class KeyLineStep { kMore, kComplete, kTooLong };

// Adds the bytes of block up to its first LF to line (never more than limit bytes in all); the
// bytes after that LF go to rest, for the input that follows the key line. A CR ending the line
// may be the byte past limit.
inline KeyLineStep TakeKeyLineBlock(std::string_view block, std::size_t limit, std::string& line,
                                    std::string& rest) {
  const std::size_t lf = block.find('\n');
  const std::string_view part = block.substr(0, lf);
  // The bound is on the key text: the CR of a CRLF may come one byte past it.
  if (line.size() + part.size() > limit + 1) return KeyLineStep::kTooLong;
  for (char c : part) platform::AppendWiping(line, c);
  if (line.size() > limit && line.back() != '\r') return KeyLineStep::kTooLong;
  if (lf == std::string_view::npos) return KeyLineStep::kMore;
  rest.assign(block.substr(lf + 1));
  return KeyLineStep::kComplete;
}

// Why a first line past limit bytes is refused as a key text.
inline std::string LimitMessage(std::size_t limit) {
  return "its first line is longer than " + std::to_string(limit) + " bytes, which is no key text";
}

}  // namespace vantrel::tool_io
