#pragma once
// The native per-user key-container store: one empty file per container in
// $XDG_DATA_HOME/vantrel/keys (else ~/.local/share/vantrel/keys). A container holds no key
// material; it only exists, so that creating it once and opening it afterwards behaves as the
// Windows key store does. We never delete one.
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::platform::native {

enum class ContainerResult {
  kOk,
  kExists,   // create: the container is already there
  kMissing,  // open: there is no such container
  kBadName,  // the name could not stay inside the store's directory
  kFailed,   // no home directory, or the file system refused
};

// True for 1..255 printable ASCII characters without '/' or '\', other than "." and "..".
bool ValidContainerName(std::string_view name);

// The store's directory for the calling user; nothing when no home directory can be found.
// Reads the environment on every call, so a changed XDG_DATA_HOME or HOME takes effect at once.
std::optional<std::string> KeyContainerDirectory();

// Creates the container, and any missing directory on the way with mode 0700; the file gets
// mode 0600. The store's directories "vantrel" and "vantrel/keys", when the user owns them, are
// tightened to 0700. Fails with kExists when the container is already there, even as a symlink.
ContainerResult CreateKeyContainer(std::string_view name);

// Finds an existing container; creates nothing. A symlink at its path is no container (kFailed):
// it is never followed.
ContainerResult OpenKeyContainer(std::string_view name);

}  // namespace vantrel::platform::native
