#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tool_io/streams.h"

namespace vantrel::tool_io {
namespace {

// A pipe's default 64 KiB buffer makes the writer and the reading thread take turns every 64 KiB,
// which caps piped input far below what the workers open; 1 MiB is the most an unprivileged
// process may ask for by default.
constexpr int kPipeBufferBytes = 1 << 20;

void WidenPipe(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
#ifdef F_SETPIPE_SZ
  // Best effort: a smaller limit (pipe-max-size, the user's pipe quota) leaves the pipe as it was.
  (void)fcntl(fd, F_SETPIPE_SZ, kPipeBufferBytes);
#endif
}

// The file's modification time, to the nanosecond where the file system keeps it.
std::uint64_t ModifiedOf(const struct stat& st) {
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
}

}  // namespace

InputStream::InputStream(const std::optional<std::string>& path)
    : name_(path ? "'" + *path + "'" : "standard input"), handle_(STDIN_FILENO), owned_(false) {
  if (path) {
    const int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw IoError("cannot open " + name_ + ": " + std::strerror(errno));
    handle_ = fd;
    owned_ = true;
  }
  const int fd = static_cast<int>(handle_);
  struct stat st;
  // A file that tells no size (those of /proc) is read in order, as a stream, to its real end.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0) {
      regular_ = true;
      position_ = static_cast<std::uint64_t>(at);
      size_ = static_cast<std::uint64_t>(st.st_size);
      modified_ = ModifiedOf(st);
    }
  }
  // A named pipe given as the input file is read as standard input's pipe is.
  WidenPipe(fd);
}

void InputStream::ReadAt(std::uint64_t offset, std::span<char> buffer) const {
  while (!buffer.empty()) {
    const ssize_t got =
        pread(static_cast<int>(handle_), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw IoError("cannot read " + name_ + ": " + std::strerror(errno));
    if (got == 0) throw IoError("cannot read " + name_ + ": it became shorter while it was read");
    buffer = buffer.subspan(static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
}

void InputStream::CheckUnchanged() const {
  struct stat st;
  if (fstat(static_cast<int>(handle_), &st) != 0) {
    throw IoError("cannot read " + name_ + ": " + std::strerror(errno));
  }
  if (static_cast<std::uint64_t>(st.st_size) != size_ || ModifiedOf(st) != modified_) {
    throw IoError("cannot read " + name_ + ": it changed while it was read");
  }
}

InputStream::~InputStream() {
  if (owned_) close(static_cast<int>(handle_));
}

std::size_t InputStream::Read(std::span<char> buffer) {
  for (;;) {
    const ssize_t got = read(static_cast<int>(handle_), buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw IoError("cannot read " + name_ + ": " + std::strerror(errno));
  }
}

std::optional<std::uint64_t> InputStream::Size() const {
  struct stat st;
  if (fstat(static_cast<int>(handle_), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool StandardErrorIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

}  // namespace vantrel::tool_io
