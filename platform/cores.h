#pragma once
// How many processors this process may run on, and whether it can take more, for sizing a pool
// of threads.

#include <cstddef>

namespace vantrel::platform {

// The processors the process is allowed to use (its affinity mask, where the system has one),
// never less than 1.
unsigned UsableCores();

// Whether the process runs under an address-space limit (ulimit -v), and whether it can still map
// bytes of new address space there. Under such a limit a thread's stack can take the last of it,
// and a thread that then cannot get the thread-local storage of a library loaded at run time ends
// the process, so a pool starts another thread only while there is room for it and more.
// HasAddressSpace maps nothing that stays.
bool AddressSpaceLimited();
bool HasAddressSpace(std::size_t bytes);

}  // namespace vantrel::platform
