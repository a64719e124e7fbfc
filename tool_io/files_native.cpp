#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/wipe.h"
#include "tool_io/console.h"
#include "tool_io/files.h"
#include "tool_io/key_line.h"
#include "tool_io/temporary_files.h"

namespace vantrel::tool_io {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw IoError("cannot " + what + " '" + path + "': " + std::strerror(error));
}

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
  // A regular file's size is known: room for it at once spares the copies of a growing string,
  // which for a moment hold about twice the file.
  struct stat st;
  if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<std::uint64_t>(st.st_size) < out.max_size()) {
    out.reserve(static_cast<std::size_t>(st.st_size));
  }
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd.get(), chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      platform::WipeString(out);
      platform::SecureWipe(chunk, sizeof chunk);
      Fail("read", path, error);
    }
    out.append(chunk, static_cast<std::size_t>(got));
  }
  // The chunk may have held a key text.
  platform::SecureWipe(chunk, sizeof chunk);
  return out;
}

namespace {

constexpr int kLineTooLong = -1;

// Reads fd up to the first LF into line, at most limit bytes of line; the bytes read after the
// LF go to rest. Returns 0, the errno of a failed read, or kLineTooLong.
int ReadLineInBlocks(int fd, std::size_t limit, std::string& line, std::string& rest) {
  char chunk[4096];
  // What a block reads past the line goes back by a seek; a pipe cannot seek, and whatever reads
  // it next (this process under another name, /dev/stdin say, or another process) must find
  // every byte after the line, so there the line is read a byte at a time.
  const std::size_t block = lseek(fd, 0, SEEK_CUR) == static_cast<off_t>(-1) ? 1 : sizeof chunk;
  int result = 0;
  for (;;) {
    const ssize_t got = read(fd, chunk, block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) result = errno;
    if (got <= 0) break;
    const KeyLineStep step =
        TakeKeyLineBlock(std::string_view(chunk, static_cast<std::size_t>(got)), limit, line, rest);
    if (step == KeyLineStep::kTooLong) result = kLineTooLong;
    if (step != KeyLineStep::kMore) break;
  }
  // The chunk held a key text.
  platform::SecureWipe(chunk, sizeof chunk);
  if (result != 0) platform::WipeString(line);
  return result;
}

}  // namespace

// Opens a key file for reading. A FIFO opens at once and is waited on, so that while nothing
// writes it the user is told what the tool waits for, as ssh-add does, instead of a silent hang.
int OpenKeyFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) {
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fd;
  constexpr int kNoticeAfterMs = 2000;
  pollfd ready{fd, POLLIN, 0};
  int timeout = kNoticeAfterMs;
  for (;;) {
    const int got = poll(&ready, 1, timeout);
    if (got > 0 || (got < 0 && errno != EINTR)) break;
    if (got == 0) {
      WriteStandardError("vantrel: waiting for a program to write the key file '" + path +
                         "' (a FIFO); press Ctrl-C to give up\n");
      timeout = -1;
    }
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string ReadFirstLine(const std::string& path, std::size_t limit) {
  Descriptor fd(OpenKeyFile(path));
  if (fd.get() < 0) Fail("open", path, errno);
  std::string line;
  std::string rest;
  const int result = ReadLineInBlocks(fd.get(), limit, line, rest);
  if (result == kLineTooLong) {
    throw IoError("cannot use '" + path + "' as a key file: " + LimitMessage(limit));
  }
  if (result != 0) Fail("read", path, result);
  return line;
}

std::string ReadLineFromDescriptor(int descriptor, std::size_t limit, std::string& rest) {
  const std::string name = "descriptor " + std::to_string(descriptor);
  std::string line;
  const int result = ReadLineInBlocks(descriptor, limit, line, rest);
  if (result == kLineTooLong) {
    throw IoError("cannot use " + name + " for the key text: " + LimitMessage(limit));
  }
  if (result != 0) throw IoError("cannot read " + name + ": " + std::strerror(result));
  // Whoever reads the descriptor next, this process or another, finds it just after the line.
  if (!rest.empty() &&
      lseek(descriptor, -static_cast<off_t>(rest.size()), SEEK_CUR) != static_cast<off_t>(-1)) {
    rest.clear();
  }
  return line;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool SameFileAsDescriptor(const std::string& path, int descriptor) {
  struct stat first, second;
  return stat(path.c_str(), &first) == 0 && fstat(descriptor, &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::optional<int> OpenDescriptorNamedBy(const std::string& path) {
  const std::string_view name(path);
  std::optional<int> named;
  if (name == "/dev/stdin") named = 0;
  if (name == "/dev/stdout") named = 1;
  if (name == "/dev/stderr") named = 2;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    const std::string_view digits = name.substr(prefix.size());
    long value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9' || value > INT_MAX / 10) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value > INT_MAX) return std::nullopt;
    named = static_cast<int>(value);
  }
  // A closed descriptor is no file: the path then fails as it would to open.
  if (named && fcntl(*named, F_GETFD) == -1) return std::nullopt;
  return named;
}

namespace {

// The kernel's rule for links in sticky, world-writable directories (fs.protected_symlinks):
// such a link is followed only by its owner or when the directory's owner owns it too, so that
// root cannot be led by another user's link in /tmp.
bool ProtectedLink(const std::string& link, const struct stat& link_info) {
  static const bool protection = [] {
    char value = '0';
    const int fd = open("/proc/sys/fs/protected_symlinks", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool on = read(fd, &value, 1) == 1 && value != '0';
    close(fd);
    return on;
  }();
  struct stat directory;
  if (!protection || stat(DirectoryOf(link).c_str(), &directory) != 0) return false;
  const bool sticky = (directory.st_mode & S_ISVTX) && (directory.st_mode & S_IWOTH);
  return sticky && link_info.st_uid != geteuid() && link_info.st_uid != directory.st_uid;
}

// Follows the symlinks of a path whose end does not exist (yet), as opening it with O_CREAT
// would, to the file that would be created, refusing a link the kernel would refuse to follow.
std::string FollowDanglingSymlinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    if (ProtectedLink(current, info)) Fail("write", path, EACCES);
    std::string link(PATH_MAX, '\0');
    const ssize_t length = readlink(current.c_str(), link.data(), link.size());
    if (length < 0) return current;
    link.resize(static_cast<std::size_t>(length));
    current = link[0] == '/' ? link : DirectoryOf(current) + "/" + link;
  }
  Fail("write", path, ELOOP);
}

// The path of the file open on fd, as the kernel found it.
std::string PathOfDescriptor(int fd, const std::string& path) {
  std::string resolved(PATH_MAX, '\0');
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), resolved.data(), resolved.size());
  if (length > 0 && resolved[0] == '/') {
    resolved.resize(static_cast<std::size_t>(length));
    return resolved;
  }
  char* found = realpath(path.c_str(), nullptr);
  if (found == nullptr) Fail("open", path, errno);
  resolved = found;
  std::free(found);
  return resolved;
}

// The directory for a temporary file when the target's own refuses one.
std::string TemporaryDirectory() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
}

void WriteAllTo(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail("write", path, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

#if defined(__linux__)
// Starts the disk's writing of the file's bytes [from, to) without waiting for it. Only a hint: a
// failure here shows again, and counts, at Commit's fsync.
void StartWriteback(int fd, std::uint64_t from, std::uint64_t to) {
  sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(to - from),
                  SYNC_FILE_RANGE_WRITE);
}
#endif

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  AtomicFile file(path);
  file.Write(bytes);
  file.Commit();
}

// The writeback of a file's bytes is started on a thread of its own, so that the thread that
// writes them never waits while the file system builds the disk's requests (a fifth of its time
// in a large batch).
class AtomicFile::Writeback {
 public:
  explicit Writeback(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~Writeback() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  Writeback(const Writeback&) = delete;
  Writeback& operator=(const Writeback&) = delete;

  // Asks for the writeback of the file's bytes up to end.
  void Ask(std::uint64_t end) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      asked_ = end;
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || asked_ > started_; });
      if (asked_ <= started_) return;
      const std::uint64_t from = started_;
      const std::uint64_t to = asked_;
      lock.unlock();
#if defined(__linux__)
      StartWriteback(fd_, from, to);
#endif
      lock.lock();
      started_ = to;
    }
  }

  const int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t asked_ = 0;
  std::uint64_t started_ = 0;
  bool stopping_ = false;
  // Last, so the thread starts once the rest is made.
  std::thread thread_;
};

AtomicFile::AtomicFile(const std::string& path) : path_(path), handle_(-1), target_handle_(-1) {
  if (const std::optional<int> named = OpenDescriptorNamedBy(path)) {
    // Through the descriptor itself, as '>' would write: appending where it appends, at its
    // offset otherwise. Opening the path anew would truncate what the descriptor leads to.
    kind_ = Kind::kDirect;
    const int fd = fcntl(*named, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) Fail("write", path, errno);
    handle_ = fd;
    return;
  }
  struct stat existing;
  const bool exists = stat(path.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    throw IoError("cannot write '" + path + "': it is a directory");
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    // A device, FIFO or terminal is written as it is: renaming over it would replace it.
    kind_ = Kind::kDirect;
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) Fail("open", path, errno);
    handle_ = fd;
    return;
  }
  if (exists) {
    // The kernel follows the links, under its own rules for them, and makes the test the
    // shell's '>' meets: may this user open the file for writing?
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) Fail("write", path, errno);
    target_handle_ = fd;
    if (fstat(fd, &existing) != 0) {
      const int error = errno;
      Discard();
      Fail("open", path, error);
    }
    try {
      target_ = PathOfDescriptor(fd, path);
    } catch (...) {
      Discard();
      throw;
    }
    if (existing.st_nlink > 1) kind_ = Kind::kInPlace;
    final_mode_ = existing.st_mode & 07777;
    owner_ = existing.st_uid;
    group_ = existing.st_gid;
  } else {
    target_ = FollowDanglingSymlinks(path);
    // A new file gets what the umask allows, as a file made by the shell would.
    const mode_t mask = umask(0);
    umask(mask);
    final_mode_ = 0666 & ~mask;
  }
  int fd = CreateTemporary(DirectoryOf(target_), temporary_);
  if (fd < 0 && exists && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // The directory takes no new file, yet the file itself may be written, as '>' would.
    kind_ = Kind::kInPlace;
    fd = CreateTemporary(TemporaryDirectory(), temporary_);
  }
  if (fd < 0) {
    const int error = errno;
    Discard();
    Fail("create a temporary file for", path, error);
  }
  handle_ = fd;
}

AtomicFile::~AtomicFile() {
  Discard();
}

void AtomicFile::Discard() noexcept {
  writeback_.reset();
  if (target_handle_ >= 0) close(static_cast<int>(target_handle_));
  target_handle_ = -1;
  if (handle_ < 0) return;
  close(static_cast<int>(handle_));
  handle_ = -1;
  if (kind_ != Kind::kDirect) RemoveTemporary(temporary_);
}

void AtomicFile::Write(std::string_view bytes) {
#if defined(__linux__)
  // The disk space is taken ahead in large steps, past the file's end: a write into blocks
  // already there costs the file system less than one that finds them page by page. Commit
  // gives back what was not used. Only a hint: where it fails, the write itself tells.
  constexpr std::uint64_t kReserveStep = std::uint64_t{64} << 20;
  if (kind_ != Kind::kDirect && !reserve_refused_ && written_ + bytes.size() > reserved_) {
    const std::uint64_t from = std::max(reserved_, written_);
    if (fallocate(static_cast<int>(handle_), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                  static_cast<off_t>(kReserveStep + bytes.size())) == 0) {
      reserved_ = from + kReserveStep + bytes.size();
    } else {
      reserve_refused_ = true;
    }
  }
#endif
  WriteAllTo(static_cast<int>(handle_), bytes, path_);
  written_ += bytes.size();
#if defined(__linux__)
  // Writeback of what is written starts while the rest is still being made, so Commit's flush
  // waits for the last few MiB, not for the whole file.
  constexpr std::uint64_t kFlushStep = std::uint64_t{8} << 20;
  if (kind_ != Kind::kDirect && written_ - flushing_ >= kFlushStep) {
    if (!writeback_ && !writeback_refused_) {
      try {
        writeback_ = std::make_unique<Writeback>(static_cast<int>(handle_));
      } catch (const std::system_error&) {
        // No thread to be had (a process limit): the writes start it themselves.
        writeback_refused_ = true;
      }
    }
    if (writeback_) {
      writeback_->Ask(written_);
    } else {
      StartWriteback(static_cast<int>(handle_), flushing_, written_);
    }
    flushing_ = written_;
  }
#endif
}

void AtomicFile::Commit() {
  const int fd = static_cast<int>(handle_);
  if (kind_ == Kind::kDirect) {
    handle_ = -1;
    if (close(fd) != 0 && errno != EINTR) Fail("write", path_, errno);
    return;
  }
  writeback_.reset();
  // The space taken ahead and not written goes back.
  if (reserved_ > written_ && ftruncate(fd, static_cast<off_t>(written_)) != 0) {
    Fail("write", path_, errno);
  }
  if (fsync(fd) != 0) Fail("write", path_, errno);
  if (kind_ == Kind::kReplace && target_handle_ >= 0) {
    // A replaced file keeps its owner and group, as with '>'; where this user may not give them
    // (another user's file), the file is written in place instead, which keeps them.
    struct stat made;
    if (fstat(fd, &made) != 0) Fail("write", path_, errno);
    if ((made.st_uid != owner_ || made.st_gid != group_) && fchown(fd, owner_, group_) != 0) {
      kind_ = Kind::kInPlace;
    }
  }
  if (kind_ == Kind::kReplace) {
    // The final mode only once the data is complete and on disk: until then only the owner may
    // read what may be plain text. After fchown, which clears the set-user-ID bits.
    if (fchmod(fd, static_cast<mode_t>(final_mode_)) != 0)
      Fail("set the permissions of", path_, errno);
    CleanupSignalsBlocked blocked;
    if (rename(temporary_.c_str(), target_.c_str()) == 0) {
      ForgetTemporary(temporary_);
      handle_ = -1;
    } else if (target_handle_ >= 0 &&
               (errno == EPERM || errno == EACCES || errno == EBUSY || errno == EXDEV)) {
      // A sticky directory keeps another user's file from being replaced, a bind mount keeps
      // its file from being renamed over: the file is written as '>' would write it.
      kind_ = Kind::kInPlace;
    } else {
      Fail("replace", path_, errno);
    }
  }
  if (kind_ == Kind::kInPlace) {
    CopyIntoTarget();
    Discard();
    return;
  }
  close(fd);
  // The rename itself reaches the disk only when the directory is flushed too.
  Descriptor directory(open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) fsync(directory.get());
}

void AtomicFile::CopyIntoTarget() {
  const int from = static_cast<int>(handle_);
  const int to = static_cast<int>(target_handle_);
  const off_t size = lseek(from, 0, SEEK_END);
  if (size < 0) Fail("write", path_, errno);
  // The space first, so a full disk fails before the first byte of the old content changes.
  if (const int error = posix_fallocate(to, 0, size);
      error != 0 && error != EOPNOTSUPP && error != EINVAL) {
    Fail("write", path_, error);
  }
  char chunk[65536];
  for (off_t offset = 0; offset < size;) {
    const ssize_t got = pread(from, chunk, sizeof chunk, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) Fail("write", path_, got < 0 ? errno : EIO);
    // The target was opened without O_APPEND and only this loop writes it, from offset 0 on, so
    // its file offset is where this chunk goes.
    WriteAllTo(to, std::string_view(chunk, static_cast<std::size_t>(got)), path_);
    offset += got;
  }
  if (ftruncate(to, size) != 0 || fsync(to) != 0) Fail("write", path_, errno);
}

}  // namespace vantrel::tool_io
