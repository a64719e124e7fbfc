#pragma once
// The batch mode's streams: input read block by block, so a stream of any size is never held
// whole, and whether standard error is a terminal that a progress line may be drawn on.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tool_io/io_error.h"

namespace vantrel::tool_io {

class InputStream {
 public:
  // Opens path, or standard input when there is no path. Raises IoError naming the path.
  explicit InputStream(const std::optional<std::string>& path);
  ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Reads up to buffer.size() bytes; 0 only at the end of the input. Raises IoError.
  std::size_t Read(std::span<char> buffer);
  // The number of bytes in the input when it is a regular file (standard input redirected from
  // a file included); nothing for a pipe or a terminal.
  std::optional<std::uint64_t> Size() const;

  // A regular file that tells its size can also be read at any offset, from several threads at
  // once; its bytes from Position() (where the descriptor stood when opened) to its size as it was
  // then, FileSize().
  bool ReadsAt() const { return regular_; }
  std::uint64_t Position() const { return position_; }
  std::uint64_t FileSize() const { return size_; }
  // Fills buffer from offset, leaving the stream's own position as it was. Raises IoError when
  // the file ends sooner: it shrank while it was read.
  void ReadAt(std::uint64_t offset, std::span<char> buffer) const;
  // Raises IoError when the file's size or modification time is no longer as it was opened.
  void CheckUnchanged() const;

 private:
  std::string name_;
  std::intptr_t handle_;
  bool owned_;
  bool regular_ = false;
  std::uint64_t position_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t modified_ = 0;
};

// True when standard error is an interactive terminal (a console on Windows).
bool StandardErrorIsTerminal();

}  // namespace vantrel::tool_io
