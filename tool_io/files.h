#pragma once
// Files and descriptors for the command-line tool. Paths are UTF-8.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tool_io/io_error.h"

namespace vantrel::tool_io {

// Reads a whole file. Raises IoError naming the path when it cannot be opened or read.
std::string ReadWholeFile(const std::string& path);

// Reads the first line of a file, up to its first LF, reading no further than that; the LF is
// not part of the result, a CR before it is kept for the caller. Raises IoError naming the path
// when it cannot be opened or read, or when no LF comes within limit bytes (a file without any
// LF is one line). The caller wipes the result.
std::string ReadFirstLine(const std::string& path, std::size_t limit);

// Reads the first line from an open descriptor (fd:N) in blocks, up to limit bytes as for
// ReadFirstLine. The bytes read past the LF are given back: a seekable descriptor is moved back
// to just after the LF, else they are put in rest, for a caller that reads on from the same
// descriptor. Raises IoError when the descriptor is not open or reading fails. The caller wipes
// the result.
std::string ReadLineFromDescriptor(int descriptor, std::size_t limit, std::string& rest);

// True when both paths exist and lead to the same file.
bool SameFile(const std::string& a, const std::string& b);

// True when path exists and leads to the file open on descriptor.
bool SameFileAsDescriptor(const std::string& path, int descriptor);

// The open descriptor of this process that path names (/dev/stdin, /dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N), or nothing. Such a path is used through that descriptor, as the
// shell means it: opening it anew would start at offset 0 of a file that a redirection opened.
// Always nothing on Windows, which has no such names.
std::optional<int> OpenDescriptorNamedBy(const std::string& path);

// Writes path as the shell's '>' would lead, but never leaves it half written: WriteFileAtomically
// at once, AtomicFile in parts. A symlink is followed. A regular file that the user may not
// write is refused; otherwise the bytes go to a new temporary file (mode 0600) in the target's
// directory, which gets the final mode (an existing file's, or 0666 less the umask) once the data
// is complete and flushed, and is then renamed over the target; a target with more than one
// hard link is instead rewritten in place from the complete temporary file, so the links stay
// one file, and so is a file that cannot be replaced by a rename as '>' would still write it
// (another user's, a file in a directory the user cannot write or a sticky one, a bind mount),
// the temporary file then going to TMPDIR if the target's directory refuses it. A replaced file
// keeps its owner and group. A device, a FIFO or a terminal is written directly, and a path
// that names an open descriptor (OpenDescriptorNamedBy) through that descriptor. Every signal
// whose default action ends the process removes the temporary file before the process dies. On
// Windows a read-only file is refused, a hidden or system file keeps that attribute, devices
// (NUL, CON) are written directly, and the temporary file is marked to be deleted with its last
// handle until the moment it is renamed into place, so a crash or a kill leaves none. On any
// failure the temporary file is removed, the target is left as it was, and IoError is raised.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// The streaming form of WriteFileAtomically, for output too large to hold at once: Write appends
// to the temporary file, Commit flushes it and puts it in place. Until Commit succeeds path is
// left as it was (a device or FIFO excepted); an AtomicFile destroyed without a successful Commit
// removes its temporary file. Each member raises IoError naming path.
class AtomicFile {
 public:
  explicit AtomicFile(const std::string& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(std::string_view bytes);
  void Commit();

 private:
  // Starts the writeback of what is written, on a thread of its own.
  class Writeback;

  void Discard() noexcept;
  // kInPlace: copies the complete temporary file over the target's content.
  void CopyIntoTarget();

  enum class Kind { kReplace, kInPlace, kDirect };

  std::string path_;
  // Where the path leads, symlinks followed.
  std::string target_;
  std::string temporary_;
  Kind kind_ = Kind::kReplace;
  unsigned final_mode_ = 0;
  // An existing file's owner and group, which the file put in its place keeps.
  unsigned owner_ = 0;
  unsigned group_ = 0;
  // What Write writes to: the temporary file, or the target itself for kDirect.
  std::intptr_t handle_;
  // The target, opened for writing before any work is done (an existing file's only).
  std::intptr_t target_handle_;
  // Bytes written, and those already handed to the disk ahead of Commit's flush.
  std::uint64_t written_ = 0;
  std::uint64_t flushing_ = 0;
  // The end of the disk space taken ahead of the writes, and whether the system refused it.
  std::uint64_t reserved_ = 0;
  bool reserve_refused_ = false;
  std::unique_ptr<Writeback> writeback_;
  bool writeback_refused_ = false;
};

}  // namespace vantrel::tool_io
