#include "platform/key_container_native.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vantrel::platform::native {
namespace {

// A path from the environment counts only when absolute, as the XDG base directories ask.
std::optional<std::string> AbsoluteFromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> HomeDirectory() {
  if (auto home = AbsoluteFromEnvironment("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

// Creates every missing directory of path with mode 0700; existing ones are left as they are.
bool MakeDirectories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The store's own directory, and "vantrel" above it, are the user's alone: one that already
// exists with a wider mode is tightened to 0700 when the user owns it. A symlink is left alone.
void TightenStoreDirectory(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  if (fstat(fd, &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 07777) != 0700) {
    fchmod(fd, 0700);
  }
  close(fd);
}

}  // namespace

bool ValidContainerName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c < 0x20 || c > 0x7E || c == '/' || c == '\\') return false;
  }
  return true;
}

std::optional<std::string> KeyContainerDirectory() {
  std::optional<std::string> data_home = AbsoluteFromEnvironment("XDG_DATA_HOME");
  if (!data_home) {
    const std::optional<std::string> home = HomeDirectory();
    if (!home) return std::nullopt;
    data_home = *home + "/.local/share";
  }
  while (data_home->size() > 1 && data_home->back() == '/') data_home->pop_back();
  return *data_home + "/vantrel/keys";
}

ContainerResult CreateKeyContainer(std::string_view name) {
  if (!ValidContainerName(name)) return ContainerResult::kBadName;
  const std::optional<std::string> directory = KeyContainerDirectory();
  if (!directory || !MakeDirectories(*directory)) return ContainerResult::kFailed;
  TightenStoreDirectory(directory->substr(0, directory->rfind('/')));
  TightenStoreDirectory(*directory);
  const std::string path = *directory + "/" + std::string(name);
  // O_EXCL makes the create attempt fail for an existing container, even one made a moment ago
  // by another process.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? ContainerResult::kExists : ContainerResult::kFailed;
  close(fd);
  return ContainerResult::kOk;
}

ContainerResult OpenKeyContainer(std::string_view name) {
  if (!ValidContainerName(name)) return ContainerResult::kBadName;
  const std::optional<std::string> directory = KeyContainerDirectory();
  if (!directory) return ContainerResult::kFailed;
  const std::string path = *directory + "/" + std::string(name);
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? ContainerResult::kMissing : ContainerResult::kFailed;
  }
  return S_ISREG(info.st_mode) ? ContainerResult::kOk : ContainerResult::kFailed;
}

}  // namespace vantrel::platform::native
