#pragma once
// Files and descriptors for the command-line tool. Paths are UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/io_error.h"

namespace vantrel::platform {

// Reads a whole file. Raises IoError naming the path when it cannot be opened or read.
std::string ReadWholeFile(const std::string& path);

// Reads the first line from an open descriptor (fd:N), one byte at a time so nothing after the
// line is consumed; the LF is not part of the result, a CR before it is kept for the caller.
// Raises IoError when the descriptor is not open or reading fails. The caller wipes the result.
std::string ReadLineFromDescriptor(int descriptor);

// Replaces (or creates) path with exactly bytes, atomically: the bytes go to a new temporary file
// in the same directory, which is flushed to disk and then renamed over path. On any failure the
// temporary file is removed, path is left as it was, and IoError is raised.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// The streaming form of WriteFileAtomically, for output too large to hold at once: Write appends
// to the temporary file, Commit flushes it and renames it over path. Until Commit succeeds path is
// left as it was; an AtomicFile destroyed without a successful Commit removes its temporary file.
// Each member raises IoError naming path.
class AtomicFile {
 public:
  explicit AtomicFile(const std::string& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(std::string_view bytes);
  void Commit();

 private:
  void Discard() noexcept;

  std::string path_;
  std::string temporary_;
  std::intptr_t handle_;
};

}  // namespace vantrel::platform
