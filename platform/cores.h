#pragma once
// How many processors this process may run on, for sizing a pool of threads.

namespace vantrel::platform {

// The processors the process is allowed to use (its affinity mask, where the system has one),
// never less than 1.
unsigned UsableCores();

}  // namespace vantrel::platform
