#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tool_io/streams.h"

namespace vantrel::tool_io {

InputStream::InputStream(const std::optional<std::string>& path)
    : name_(path ? "'" + *path + "'" : "standard input"), handle_(STDIN_FILENO), owned_(false) {
  if (!path) return;
  const int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw IoError("cannot open " + name_ + ": " + std::strerror(errno));
  handle_ = fd;
  owned_ = true;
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
