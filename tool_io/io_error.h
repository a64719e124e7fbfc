#pragma once
// The failure of a file or stream operation, with a message naming what failed and why.
#include <stdexcept>
#include <string>

namespace vantrel::tool_io {

class IoError : public std::runtime_error {
 public:
  // The message is UTF-8, e.g. "cannot open 'notes.txt': No such file or directory".
  explicit IoError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vantrel::tool_io
