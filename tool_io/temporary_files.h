#pragma once
// The tool's temporary files beside their targets: created mode 0600 and entered in slots that a
// handler of every signal whose default action ends the process reads, so that such a signal
// removes them before the process dies.
#include <signal.h>

#include <string>

namespace vantrel::tool_io {

// Holds the cleanup signals off while a temporary file appears or goes, and makes a handler on
// another thread wait, so a signal never falls between the file system and the slots.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked();
  ~CleanupSignalsBlocked();
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// Leaves path out of the slots: it was renamed into place.
void ForgetTemporary(const std::string& path);
// Creates the temporary file, mode 0600, in directory and enters it in a free slot; path receives
// its name. Returns the descriptor, or -1 with errno set.
int CreateTemporary(const std::string& directory, std::string& path);
// Removes the temporary file and its slot.
void RemoveTemporary(const std::string& path) noexcept;

}  // namespace vantrel::tool_io
