/*
 * Reads files and single lines into strings, and replaces files through a temporary one in the
 * same directory. AtomicFile creates that file on construction, Write appends, and Commit flushes,
 * closes and renames it; an open handle_ means there is still something for Discard to remove. The
 * read loops retry after EINTR and wipe what they gathered before raising IoError.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/wipe.h"

namespace vantrel::platform {
namespace {

// Takes the error number as an argument because callers may clean up first, which can change
// errno.
[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw IoError("cannot " + what + " '" + path + "': " + std::strerror(error));
}

// Closes its descriptor on scope exit, also when an exception leaves. A negative value is allowed,
// so a failed open can be wrapped first and tested after.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// "a.txt" gives ".", "/a.txt" gives "/" and "dir/a.txt" gives "dir".
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) Fail("open", path, errno);
  std::string out;
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd.get(), chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      WipeString(out);
      SecureWipe(chunk, sizeof chunk);
      Fail("read", path, error);
    }
    out.append(chunk, static_cast<std::size_t>(got));
  }
  // The chunk may have held a key text.
  SecureWipe(chunk, sizeof chunk);
  return out;
}

std::string ReadLineFromDescriptor(int descriptor) {
  std::string line;
  // Lines within this capacity need no reallocation, so their text is not left behind in a
  // released buffer.
  line.reserve(256);
  for (;;) {
    char c;
    const ssize_t got = read(descriptor, &c, 1);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      WipeString(line);
      throw IoError("cannot read descriptor " + std::to_string(descriptor) + ": " +
                    std::strerror(error));
    }
    if (c == '\n') break;
    AppendWiping(line, c);
  }
  return line;
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  AtomicFile file(path);
  file.Write(bytes);
  file.Commit();
}

AtomicFile::AtomicFile(const std::string& path) : path_(path), handle_(-1) {
  struct stat existing;
  const bool exists = stat(path.c_str(), &existing) == 0;
  // Renaming over a device or a pipe would replace it with a plain file.
  if (exists && !S_ISREG(existing.st_mode)) {
    throw IoError("cannot write '" + path + "': it is not a regular file");
  }
  // rename works only within one file system, hence the same directory. mkstemp overwrites the X's
  // in place, so temporary_ then holds the real name.
  temporary_ = DirectoryOf(path) + "/.vantrel-XXXXXX";
  const int fd = mkstemp(temporary_.data());
  if (fd < 0) Fail("create a temporary file for", path, errno);
  handle_ = fd;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  // An existing file keeps its permissions; a new one gets what the umask allows, as a file
  // made by the shell would, rather than the private mode of the temporary file.
  mode_t mode;
  if (exists) {
    mode = existing.st_mode & 07777;
  } else {
    // umask can be read only by setting it, so it is put back at once. With 022 a new file gets
    // 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd, mode) != 0) {
    const int error = errno;
    // The destructor does not run when a constructor throws, so the temporary file must go here.
    Discard();
    Fail("set the permissions of", path, error);
  }
}

AtomicFile::~AtomicFile() {
  Discard();
}

void AtomicFile::Discard() noexcept {
  if (handle_ < 0) return;
  close(static_cast<int>(handle_));
  handle_ = -1;
  unlink(temporary_.c_str());
}

void AtomicFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail("write", path_, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void AtomicFile::Commit() {
  const int fd = static_cast<int>(handle_);
  int error = 0;
  std::string what = "write";
  if (fsync(fd) != 0) error = errno;
  // Cleared before close, so that the destructor does not close the same number again.
  handle_ = -1;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary_.c_str(), path_.c_str()) != 0) error = errno, what = "replace";
  if (error != 0) {
    // Discard does nothing once handle_ is -1, so this path removes the file itself.
    unlink(temporary_.c_str());
    Fail(what, path_, error);
  }
  // The rename itself reaches the disk only when the directory is flushed too.
  Descriptor directory(open(DirectoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) fsync(directory.get());
}

}  // namespace vantrel::platform
