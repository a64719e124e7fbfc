#include <sched.h>

#include <algorithm>
#include <thread>

#include "platform/cores.h"

namespace vantrel::platform {

unsigned UsableCores() {
  // A container or taskset may allow fewer processors than the machine has.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace vantrel::platform
